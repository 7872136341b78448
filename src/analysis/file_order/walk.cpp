#include "analysis/file_order/walk.hpp"

#include "analysis/file_order/graph.hpp"
#include "models/statements/control.hpp"
#include "models/statements/io.hpp"
#include "models/statements/kinds.hpp"
#include "models/statements/misc.hpp"
#include "models/statements/walk.hpp"
#include "support/guard.hpp"

namespace fernwick {
namespace {

using State = FileStates::State;

// OPEN nodes of an older shape list their files in `open_files`, as maps or as names.
std::vector<Text> older_open_files(const ASTNode& open) {
  std::vector<Text> files;
  const Any entries = open.attribute("open_files"_t);
  if (!truthy(entries.get())) return files;
  for (nb::handle entry : entries.get()) {
    if (Dict::accepts(entry)) {
      const Dict map = Dict::adopt(entry);
      const Any name = truthy(map.get("file_name"_t).get()) ? map.get("file_name"_t) : map.get("name"_t);
      if (truthy(name.get())) files.push_back(str_of(name));
    } else if (Text::accepts(entry)) {
      files.push_back(Text::adopt(entry));
    }
  }
  return files;
}

/// The files that an OPEN or a CLOSE names, from the first of its lists that names any.
template <class T>
std::vector<Text> files_of(const T& node) {
  if (!node.file_names.empty()) return node.file_names.snapshot();
  if constexpr (std::same_as<T, IOOpenStatement>) {
    if (auto files = older_open_files(node); !files.empty()) return files;
  }
  if (const Any single = node.attribute("file_name"_t); truthy(single.get()))
    return {from_python<Text>(single.get())};
  return node.operands.snapshot();
}

/// Queues the statements of a list so that the first comes off the stack first.
void push_all(std::vector<nb::object>& pending, const ListReader<ASTNode>& statements) {
  for (std::size_t i = statements.size(); i-- > 0;) pending.push_back(statements.unchecked(i));
}

/// Queues the statements nested in one, so that they come off the stack in the order they stand.
void push_nested(std::vector<nb::object>& pending, const ASTNode& statement) {
  const std::vector<Body> bodies = bodies_of(statement, BodyOrder::Declared);
  for (auto body = bodies.rbegin(); body != bodies.rend(); ++body) push_all(pending, body->statements);
}

std::uint64_t range_id(int start, int end) {
  return static_cast<std::uint64_t>(start) << 32 | static_cast<std::uint32_t>(end);
}

std::size_t mix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9E3779B97F4A7C15u + (seed << 6) + (seed >> 2));
}

}  // namespace

std::size_t FileOrderWalk::RunKeyHash::operator()(const RunKey& key) const {
  std::size_t hash = mix(mix(mix(0, key.start), key.end), static_cast<std::size_t>(key.stack));
  for (const int number : key.files) hash = mix(hash, number);
  return hash;
}

bool FileOrderWalk::NodeSet::insert(PyObject* node) {
  static constexpr std::size_t searched = 16;
  if (!many_.empty()) return many_.insert(node).second;
  if (std::ranges::find(few_, node) != few_.end()) return false;
  few_.push_back(node);
  if (few_.size() > searched) many_.insert(few_.begin(), few_.end());
  return true;
}

List<FileOrderViolation> FileOrderWalk::run(const CobolProgram& program) {
  if (const auto division = program.procedure_division()) collect(*division);
  map_performs();
  const auto entry = std::ranges::find(declarative_, false);
  if (entry != declarative_.end()) {
    frames_.push_back(
        ChainFrame{static_cast<int>(entry - declarative_.begin()), std::vector<bool>(linear_.size())});
    drive();
  }
  // A loop is left through a GO TO that a condition guards, which the walk does not follow: the files it
  // holds open there may well be closed where the loop leads.
  if (budget_ != Budget::Spent && !ended_in_loop_) {
    for (const int id : files_.open_files()) {
      const Text& key = files_.key(id);
      report(IOViolationKind::FileLeftOpen, key, {},
             concat("File '", key.view(), "' is still open at end of program (missing CLOSE statement)"));
    }
  }
  return found_;
}

// Sections and the paragraphs outside them by their first line; a section's paragraphs in its own order.
void FileOrderWalk::collect(const CobolDivision& division) {
  for (const Ref<ASTNode>& procedure : procedures_by_line(division)) {
    if (const auto paragraph = ref_if<CobolParagraph>(procedure)) {
      add_paragraph(paragraph, false);
      continue;
    }
    const auto* section = as<CobolSection>(procedure);
    if (!section) continue;
    const int start = static_cast<int>(linear_.size());
    for (std::size_t i = 0; i < section->paragraphs.size(); ++i) {
      if (const auto paragraph = ref_if<CobolParagraph>(Any(section->paragraphs.unchecked(i))))
        add_paragraph(paragraph, is_declarative(*section));
    }
    const std::string& name = upper(section_name_of(*section));
    const int last = static_cast<int>(linear_.size()) - 1;
    if (name.empty() || last < start) continue;
    first_.try_emplace(name, start);
    int& end = last_.try_emplace(name, start).first->second;
    end = std::max(end, last);
  }
}

void FileOrderWalk::add_paragraph(const Ref<CobolParagraph>& paragraph, bool in_declaratives) {
  const int index = static_cast<int>(linear_.size());
  linear_.push_back(paragraph);
  declarative_.push_back(in_declaratives || is_declarative(*paragraph));
  if (const std::string& name = upper(paragraph->paragraph_name); !name.empty()) {
    first_.try_emplace(name, index);
    last_.try_emplace(name, index);
  }
}

// The ranges that each paragraph can PERFORM, from wherever in its statements the PERFORM stands.
void FileOrderWalk::map_performs() {
  std::vector<std::vector<int>> performed_from(linear_.size());
  std::vector<std::pair<int, int>> ranges;
  std::unordered_map<std::uint64_t, int> numbers;
  std::size_t nodes = 0;
  for (std::size_t index = 0; index < linear_.size(); ++index) {
    NodeSet met;
    std::vector<nb::object> pending;
    push_all(pending, linear_[index]->statements);
    while (!pending.empty()) {
      check_interrupt();
      const nb::object node = std::move(pending.back());
      pending.pop_back();
      const auto* tree = as<ASTNode>(node);
      if (!tree || !met.insert(node.ptr())) continue;
      if (++nodes > 4 * limits::file_order_work) return;
      const auto* perform = as<PerformStatement>(node);
      if (perform && !perform->target_paragraph.empty() && perform->inline_statements.empty()) {
        if (const auto range = resolve(perform->target_paragraph, perform->thru_paragraph)) {
          const auto [known, is_new] =
              numbers.try_emplace(range_id(range->first, range->second), static_cast<int>(ranges.size()));
          if (is_new) ranges.push_back(*range);
          performed_from[index].push_back(known->second);
        }
      }
      push_nested(pending, *tree);
    }
  }
  const std::vector<int> components = range_components(performed_from, ranges, 4 * limits::file_order_work);
  if (components.empty()) return;  // Also when no paragraph PERFORMs anything.
  for (const auto& [range, number] : numbers) component_of_.emplace(range, components[number]);
  running_in_component_.assign(*std::ranges::max_element(components) + 1, 0);
}

// PERFORM target [THRU last]: the first paragraph of the one and the last of the other, or of the target.
std::optional<std::pair<int, int>> FileOrderWalk::resolve(const Text& target, const OptText& thru) {
  const std::string& first_name = upper(target);
  const int start = first_index(first_name);
  if (start < 0) return std::nullopt;
  int end = thru.empty() ? -1 : last_index(upper(thru));
  if (end < 0) end = last_index(first_name);
  return std::pair(start, std::max(end, start));
}

int FileOrderWalk::first_index(const std::string& name) const {
  const auto found = first_.find(name);
  return found == first_.end() ? -1 : found->second;
}

int FileOrderWalk::last_index(const std::string& name) const {
  const auto found = last_.find(name);
  return found == last_.end() ? -1 : found->second;
}

const std::string& FileOrderWalk::upper(const Text& name) {
  auto [known, is_new] = upper_.try_emplace(std::string(name.view()));
  if (is_new) known->second = name.upper().view();
  return known->second;
}

void FileOrderWalk::drive() {
  // A deque keeps the frames in place while others are pushed, so a step may go on using its own.
  while (!frames_.empty()) {
    check_interrupt();
    std::visit([&](auto& frame) { step(frame); }, frames_.back());
  }
}

void FileOrderWalk::step(ChainFrame& frame) {
  if (frame.waiting) {
    frame.waiting = false;
    if (terminated_ || outcome_ == Outcome::Stop) {
      frames_.pop_back();
    } else {
      frame.index = outcome_ == Outcome::GoTo ? first_index(goto_target_) : frame.index + 1;
    }
    return;
  }
  // The chain runs each paragraph once, so that a loop of GO TOs comes to an end.
  if (terminated_ || frame.index < 0 || frame.index >= static_cast<int>(linear_.size()) ||
      frame.ran[frame.index]) {
    ended_in_loop_ = !terminated_ && frame.index >= 0 && frame.index < static_cast<int>(linear_.size());
    frames_.pop_back();
    return;
  }
  frame.ran[frame.index] = true;
  frame.waiting = true;
  begin_paragraph(frame.index);
}

void FileOrderWalk::step(RangeFrame& frame) {
  if (frame.waiting) {
    frame.waiting = false;
    if (outcome_ == Outcome::Stop) return end_range(frame);
    if (outcome_ == Outcome::GoTo) {
      // A jump out of the range ends it; the walk goes on after the PERFORM.
      const int target = first_index(goto_target_);
      if (target < frame.start || target > frame.end) return end_range(frame);
      frame.index = target;
    } else {
      ++frame.index;
    }
  }
  if (frame.index > frame.end || terminated_ || frame.ran[frame.index - frame.start]) return end_range(frame);
  frame.ran[frame.index - frame.start] = true;
  frame.waiting = true;
  begin_paragraph(frame.index);
}

void FileOrderWalk::step(ParagraphFrame& frame) {
  if (frame.stopping) {
    terminated_ = true;
    return end_paragraph(Outcome::Stop);
  }
  if (terminated_ || frame.next >= frame.statements.size()) return end_paragraph(Outcome::Fall);
  const nb::object statement = frame.statements.unchecked(frame.next++);
  if (!as<ASTNode>(statement)) return;
  if (const auto* go = as<GoStatement>(statement);
      go && !go->target_paragraph.empty() && go->depending_on_variable.empty()) {
    return end_paragraph(Outcome::GoTo, upper(go->target_paragraph));
  }
  frame.stopping = ends_program(ending_of(statement));
  frames_.push_back(StatementFrame{{}, {statement}});
}

// A statement meets the rules before the statements nested in it, and a PERFORM runs its range before them.
void FileOrderWalk::step(StatementFrame& frame) {
  if (frame.pending.empty()) {
    frames_.pop_back();
    return;
  }
  const nb::object node = std::move(frame.pending.back());
  frame.pending.pop_back();
  const auto* statement = as<ASTNode>(node);
  if (terminated_ || !statement || !frame.met.insert(node.ptr())) return;
  spend(1);
  dispatch(node);
  push_nested(frame.pending, *statement);
  const auto* perform = as<PerformStatement>(node);
  if (perform && !perform->target_paragraph.empty() && perform->inline_statements.empty())
    begin_perform(perform->target_paragraph, perform->thru_paragraph);
}

void FileOrderWalk::begin_paragraph(int index) {
  frames_.push_back(ParagraphFrame{linear_[index]->statements});
}

void FileOrderWalk::end_paragraph(Outcome outcome, std::string target) {
  outcome_ = outcome;
  goto_target_ = std::move(target);
  frames_.pop_back();
}

void FileOrderWalk::begin_perform(const Text& target, const OptText& thru) {
  const auto resolved = resolve(target, thru);
  if (!resolved) return;
  const auto [start, end] = *resolved;
  const std::uint64_t range = range_id(start, end);
  RangeFrame* around = running_frames_.empty() ? nullptr : running_frames_.back();
  if (around) note_attempts(*around, {&range, 1}, false);
  // A range that is running already is not entered again, and what runs inside it depends on that.
  if (const auto running = running_.find(range); running != running_.end()) {
    if (around) around->lowest_dependency = std::min(around->lowest_dependency, running->second);
    return;
  }

  spend(1);
  const std::vector<int> files = files_.snapshot();
  RunKey exact{start, end, stack_ids_.back(), files};
  RunKey loose{start, end, -1, files};
  if (const auto found = exact_runs_.find(exact); found != exact_runs_.end())
    return take_over(found->second, true);
  if (const auto found = lone_runs_.find(loose);
      found != lone_runs_.end() && stands_alone_here(found->second, range))
    return take_over(found->second, false);
  if (budget_ != Budget::Exact) {
    if (const auto found = loose_runs_.find(loose); found != loose_runs_.end())
      return take_over(found->second, false);
    if (budget_ != Budget::Cut) return;
  }

  const int depth = static_cast<int>(running_frames_.size());
  running_.emplace(range, depth);
  const auto component = component_of_.find(range);
  ++(component != component_of_.end() ? running_in_component_[component->second] : running_elsewhere_);
  stack_ids_.push_back(stack_id(start, end));
  frames_.push_back(RangeFrame{start, end, start, std::vector<bool>(end - start + 1), std::move(exact),
                               std::move(loose), found_.size(), depth});
  running_frames_.push_back(&std::get<RangeFrame>(frames_.back()));
}

// The ranges that run around another are told apart by the path to them, which is numbered as it is met.
int FileOrderWalk::stack_id(int start, int end) {
  const RunKey path{start, end, stack_ids_.back(), {}};
  return stack_tree_.try_emplace(path, static_cast<int>(stack_tree_.size()) + 1).first->second;
}

void FileOrderWalk::end_range(RangeFrame& frame) {
  auto attempted =
      std::make_shared<std::vector<std::uint64_t>>(frame.attempted.begin(), frame.attempted.end());
  std::ranges::sort(*attempted);
  // Its own running, and that of the ranges it ran itself, are the same wherever it runs.
  const bool stands_alone = frame.lowest_dependency >= frame.depth;
  const Effect effect{files_.snapshot(),       terminated_, frame.first_violation, found_.size(),
                      frame.lowest_dependency, attempted,   stands_alone,          frame.tried_too_many};
  exact_runs_.try_emplace(std::move(frame.exact), effect);
  if (stands_alone) lone_runs_.try_emplace(frame.loose, effect);
  loose_runs_.try_emplace(std::move(frame.loose), effect);

  const std::uint64_t range = range_id(frame.start, frame.end);
  running_.erase(range);
  const auto component = component_of_.find(range);
  --(component != component_of_.end() ? running_in_component_[component->second] : running_elsewhere_);
  running_frames_.pop_back();
  stack_ids_.pop_back();
  if (!running_frames_.empty()) {
    RangeFrame& around = *running_frames_.back();
    around.lowest_dependency = std::min(around.lowest_dependency, frame.lowest_dependency);
    note_attempts(around, *attempted, frame.tried_too_many);
  }
  frames_.pop_back();
}

void FileOrderWalk::take_over(const Effect& effect, bool on_same_path) {
  if (!running_frames_.empty()) {
    RangeFrame& around = *running_frames_.back();
    // On another path the effect depended on nothing around it, as `stands_alone_here` made sure.
    if (on_same_path) around.lowest_dependency = std::min(around.lowest_dependency, effect.lowest_dependency);
    note_attempts(around, *effect.attempted, effect.tried_too_many);
  }
  apply(effect);
}

// Past the bound nothing is reused by what it tried, so there is no need to keep count.
void FileOrderWalk::note_attempts(RangeFrame& frame, std::span<const std::uint64_t> ranges, bool too_many) {
  if (frame.tried_too_many || budget_ != Budget::Exact) return;
  if (too_many || frame.attempted.size() + ranges.size() > limits::file_order_reused_ranges) {
    frame.tried_too_many = true;
    frame.attempted = {};
    return;
  }
  spend(ranges.size());
  frame.attempted.insert(ranges.begin(), ranges.end());
}

// A run that no range around it made a difference to has the same effect here, unless it would now meet
// a range that is running.
bool FileOrderWalk::stands_alone_here(const Effect& effect, std::uint64_t range) {
  if (!effect.stands_alone) return false;
  const auto component = component_of_.find(range);
  if (component != component_of_.end() && running_in_component_[component->second] == 0 &&
      running_elsewhere_ == 0) {
    return true;
  }
  if (effect.tried_too_many) return false;
  const std::vector<std::uint64_t>& attempted = *effect.attempted;
  spend(std::min(attempted.size(), running_frames_.size()));
  if (attempted.size() < running_frames_.size())
    return std::ranges::none_of(attempted, [&](std::uint64_t range) { return running_.contains(range); });
  return std::ranges::none_of(running_frames_, [&](const RangeFrame* frame) {
    return std::ranges::binary_search(attempted, range_id(frame->start, frame->end));
  });
}

// Past the bound, every violation of the earlier run is listed already.
void FileOrderWalk::apply(const Effect& effect) {
  for (std::size_t i = effect.first_violation; i < effect.end_violation && budget_ == Budget::Exact; ++i) {
    spend(1);
    const Ref<FileOrderViolation> earlier = found_[i];
    found_.append(make<FileOrderViolation>(FileOrderViolation(*earlier)));
  }
  files_.restore(effect.files);
  terminated_ = terminated_ || effect.terminated;
}

void FileOrderWalk::spend(std::size_t units) {
  work_ += units;
  const std::size_t bound = limits::file_order_work;
  const Budget due = work_ > 4 * bound   ? Budget::Spent
                     : work_ > 2 * bound ? Budget::NoNewRuns
                     : work_ > bound     ? Budget::Cut
                                         : Budget::Exact;
  if (due == budget_) return;
  if (budget_ == Budget::Exact) {
    for (const Ref<FileOrderViolation>& violation : found_) {
      listed_.insert(concat(static_cast<int>(violation->kind), ':',
                            reinterpret_cast<std::uintptr_t>(violation->location.ptr()), ':',
                            violation->file_name.view()));
    }
  }
  budget_ = due;
  // Every frame winds up at its next step.
  if (budget_ == Budget::Spent) terminated_ = true;
}

void FileOrderWalk::dispatch(nb::handle node) {
  using enum IOViolationKind;
  if (const auto* open_node = as<IOOpenStatement>(node)) return open(*open_node, files_of(*open_node));
  if (const auto* close_node = as<IOCloseStatement>(node)) return close(*close_node, files_of(*close_node));
  if (const auto* read = as<IOReadStatement>(node)) return check_open(*read, read->file_name, ReadBeforeOpen);
  if (const auto* write = as<IOWriteStatement>(node))
    return check_open(*write, write->file_name, WriteBeforeOpen);
  if (const auto* rewrite = as<IORewriteStatement>(node))
    return check_open(*rewrite, rewrite->file_name, RewriteBeforeOpen);
  if (const auto* erase = as<IODeleteStatement>(node))
    return check_open(*erase, erase->file_name, DeleteBeforeOpen);
  if (const auto* start = as<IOStartStatement>(node))
    return check_open(*start, start->file_name, StartBeforeOpen);
  if (ends_run_unit(ending_of(node))) program_end(*as<ASTNode>(node));
}

void FileOrderWalk::open(const ASTNode& node, const std::vector<Text>& files) {
  for (const Text& file : files) {
    const int id = files_.id_of(file, true);
    if (id < 0) continue;
    if (files_.state(id) == State::Open) {
      report(IOViolationKind::DoubleOpen, file, own_location(node),
             concat("File '", file.view(), "' is already open (duplicate OPEN)"));
    } else {
      files_.set(id, State::Open);
    }
  }
}

void FileOrderWalk::close(const ASTNode& node, const std::vector<Text>& files) {
  for (const Text& file : files) {
    const int id = files_.id_of(file, true);
    if (id < 0) continue;
    if (files_.state(id) == State::Open) {
      files_.set(id, State::Closed);
    } else if (files_.state(id) == State::Closed) {
      report(IOViolationKind::DoubleClose, file, own_location(node),
             concat("CLOSE of file '", file.view(), "' that is already closed (duplicate CLOSE)"));
    } else {
      // Not remembered as closed, so closing it again gives the same answer.
      report(IOViolationKind::CloseNotOpen, file, own_location(node),
             concat("CLOSE of file '", file.view(), "' that was never opened"));
    }
  }
}

void FileOrderWalk::check_open(const ASTNode& node, const OptText& file, IOViolationKind kind) {
  static constexpr std::string_view verbs[] = {"READ", "WRITE", "REWRITE", "DELETE", "START"};
  if (file.empty() || files_.state(files_.id_of(file)) == State::Open) return;
  report(kind, file, own_location(node),
         concat(verbs[static_cast<int>(kind) - 1], " on file '", file.view(), "' before it was OPENed"));
}

void FileOrderWalk::program_end(const ASTNode& node) {
  for (const int id : files_.open_files()) {
    const Text& key = files_.key(id);
    report(IOViolationKind::FileLeftOpen, key, own_location(node),
           concat("File '", key.view(), "' is still open when program terminates (STOP RUN / GOBACK)"));
  }
  files_.forget_all();
}

void FileOrderWalk::report(IOViolationKind kind, const Text& file, Location location, std::string message) {
  if (budget_ != Budget::Exact &&
      !listed_
           .insert(concat(static_cast<int>(kind), ':', reinterpret_cast<std::uintptr_t>(location.ptr()), ':',
                          file.view()))
           .second) {
    return;
  }
  found_.append(make<FileOrderViolation>({kind, file, std::move(location), Text(message)}));
}

}  // namespace fernwick

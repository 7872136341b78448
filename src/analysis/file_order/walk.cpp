#include "analysis/file_order/walk.hpp"

#include "analysis/file_order/graph.hpp"
#include "models/statements/control.hpp"
#include "models/statements/kinds.hpp"
#include "models/statements/misc.hpp"
#include "models/statements/walk.hpp"
#include "support/guard.hpp"

namespace fernwick {
namespace {

constexpr std::uint8_t never = 1;

std::uint64_t range_id(int start, int end) {
  return static_cast<std::uint64_t>(start) << 32 | static_cast<std::uint32_t>(end);
}

std::size_t mix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9E3779B97F4A7C15u + (seed << 6) + (seed >> 2));
}

/// Whether `from` adds anything to `into`; it is added. A missing entry is `never`.
bool join_masks(std::vector<std::uint8_t>& into, const std::vector<std::uint8_t>& from) {
  bool grew = false;
  if (into.size() < from.size()) into.resize(from.size(), never);
  for (std::size_t i = 0; i < into.size(); ++i) {
    const std::uint8_t added = i < from.size() ? from[i] : never;
    if ((into[i] | added) != into[i]) {
      into[i] |= added;
      grew = true;
    }
  }
  return grew;
}

bool join_into(std::optional<std::vector<std::uint8_t>>& into,
               const std::optional<std::vector<std::uint8_t>>& from) {
  if (!from) return false;
  if (!into) {
    into = from;
    return true;
  }
  return join_masks(*into, *from);
}

/// The statements that a GO TO may lead to, first one first.
std::vector<Text> targets_of(const GoStatement& go) {
  if (!go.target_paragraphs.empty()) return go.target_paragraphs.snapshot();
  if (!go.target_paragraph.empty()) return {go.target_paragraph};
  return {};
}

}  // namespace

std::size_t FileOrderWalk::RunKeyHash::operator()(const RunKey& key) const {
  std::size_t hash = mix(mix(mix(0, key.start), key.end), static_cast<std::size_t>(key.stack));
  for (const int number : key.files) hash = mix(hash, number);
  return hash;
}

FileOrderWalk::RunKey FileOrderWalk::key_of(int start, int end, int stack, const Masks& state) const {
  RunKey key{start, end, stack, {}};
  for (std::size_t id = 0; id < state.size(); ++id) {
    if (state[id] != never) key.files.push_back(static_cast<int>(id) * 8 + state[id]);
  }
  return key;
}

List<FileOrderViolation> FileOrderWalk::run(const CobolProgram& program) {
  const auto division = program.procedure_division();
  if (division) collect(*division);
  collect_status_fields(program);
  map_performs();
  const auto entry = std::ranges::find(declarative_, false);
  if (entry == declarative_.end()) return found_;
  const int start = static_cast<int>(entry - declarative_.begin());

  // A called program finds its files as its last call left them, so it is walked, quietly, from what its
  // returns leave until that no longer grows, and then once more to be checked.
  Masks entry_state;
  if (division && truthy(division->metadata.get("using"_t).get())) {
    while (!stopped_) {
      walk_from(start, entry_state, true);
      if (!returned_ || !join_masks(entry_state, *returned_)) break;
    }
  }
  walk_from(start, entry_state, false);
  // Past the last paragraph: what no path has closed there is left open.
  if (!stopped_ && walk_end_) report_left_open(*walk_end_, {});
  return found_;
}

void FileOrderWalk::walk_from(int start, const Masks& state, bool quiet) {
  quiet_ = quiet;
  current_.reset();
  walk_end_.reset();
  returned_.reset();
  stack_ids_ = {0};
  stack_tree_.clear();
  exact_runs_.clear();
  lone_runs_.clear();
  RangeFrame frame{start, -1};
  frame.is_program = true;
  frame.entries.emplace(start, state);
  frame.pending.insert(start);
  frames_.push_back(std::move(frame));
  drive();
}

// Sections and the paragraphs outside them by their first line; a section's paragraphs in its own order.
void FileOrderWalk::collect(const CobolDivision& division) {
  for (const Ref<ASTNode>& procedure : procedures_by_line(division)) {
    if (const auto paragraph = ref_if<CobolParagraph>(procedure)) {
      add_paragraph(paragraph, -1, false);
      continue;
    }
    const auto* section = as<CobolSection>(procedure);
    if (!section) continue;
    const int start = static_cast<int>(linear_.size());
    for (std::size_t i = 0; i < section->paragraphs.size(); ++i) {
      if (const auto paragraph = ref_if<CobolParagraph>(Any(section->paragraphs.unchecked(i))))
        add_paragraph(paragraph, start, is_declarative(*section));
    }
    const int last = static_cast<int>(linear_.size()) - 1;
    for (int i = start; i <= last; ++i) section_end_[i] = last;
    const std::string& name = upper(section_name_of(*section));
    if (name.empty() || last < start) continue;
    first_.try_emplace(name, start);
    int& end = last_.try_emplace(name, start).first->second;
    end = std::max(end, last);
  }
}

void FileOrderWalk::add_paragraph(const Ref<CobolParagraph>& paragraph, int section_end,
                                  bool in_declaratives) {
  const int index = static_cast<int>(linear_.size());
  linear_.push_back(paragraph);
  declarative_.push_back(in_declaratives || is_declarative(*paragraph));
  section_end_.push_back(section_end < 0 ? index : section_end);
  if (const std::string& name = upper(paragraph->paragraph_name); !name.empty()) {
    first_.try_emplace(name, index);
    last_.try_emplace(name, index);
  }
}

// The ranges that each paragraph can PERFORM and the paragraphs it can go to, from wherever in its
// statements the PERFORM or the GO TO stands. The walk's work is bounded by the size they show.
void FileOrderWalk::map_performs() {
  std::vector<std::vector<int>> performed_from(linear_.size()), jumps(linear_.size());
  std::vector<std::pair<int, int>> ranges;
  std::unordered_map<std::uint64_t, int> numbers;
  std::size_t statements = 0;
  for (std::size_t index = 0; index < linear_.size(); ++index) {
    walk_statements(linear_[index]->statements, BodyOrder::Declared, [&](const Site& site) {
      ++statements;
      if (const auto* go = as<GoStatement>(site.statement)) {
        for (const Text& target : targets_of(*go)) {
          if (const int to = first_index(target); to >= 0) jumps[index].push_back(to);
        }
      }
      const auto* perform = as<PerformStatement>(site.statement);
      if (!perform || perform->target_paragraph.empty() || !perform->inline_statements.empty()) return;
      if (const auto range = resolve(perform->target_paragraph, perform->thru_paragraph)) {
        const auto [known, is_new] =
            numbers.try_emplace(range_id(range->first, range->second), static_cast<int>(ranges.size()));
        if (is_new) ranges.push_back(*range);
        performed_from[index].push_back(known->second);
      }
    });
  }
  work_limit_ = std::max(limits::file_order_work, limits::file_order_work_per_statement * statements);
  const std::vector<int> components = range_components(performed_from, jumps, ranges, 4 * work_limit_);
  if (components.empty()) return;  // Also when no paragraph PERFORMs anything.
  for (const auto& [range, number] : numbers) component_of_.emplace(range, components[number]);
  running_in_component_.assign(*std::ranges::max_element(components) + 1, 0);
}

// PERFORM target [THRU last]: the first paragraph of the one and the last of the other, or of the target.
std::optional<std::pair<int, int>> FileOrderWalk::resolve(const Text& target, const OptText& thru) {
  const int start = first_index(target);
  if (start < 0) return std::nullopt;
  int end = thru.empty() ? -1 : last_index(thru);
  if (end < 0) end = last_index(target);
  return std::pair(start, std::max(end, start));
}

int FileOrderWalk::first_index(const Text& name) {
  const auto found = first_.find(upper(name));
  return found == first_.end() ? -1 : found->second;
}

int FileOrderWalk::last_index(const Text& name) {
  const auto found = last_.find(upper(name));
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
    if (stopped_) {
      frames_.clear();
      running_frames_.clear();
      return;
    }
    std::visit([&](auto& frame) { step(frame); }, frames_.back());
  }
}

void FileOrderWalk::step(RangeFrame& frame) {
  if (std::exchange(frame.in_tail, false)) {
    frame.current = -1;
    join_into(frame.returned, current_);
    return end_range(frame);
  }
  if (frame.current >= 0) {
    const int done = std::exchange(frame.current, -1);
    reach_end(frame, done, current_);
  }
  if (frame.pending.empty()) return end_range(frame);
  const int paragraph = *frame.pending.begin();
  frame.pending.erase(frame.pending.begin());
  frame.current = paragraph;
  current_ = frame.entries.at(paragraph);
  // Where all that is left of a range is a range that a PERFORM names, from its first paragraph, it runs as
  // that range, whose run is kept: ranges that each run to the same last paragraph then cost no more than
  // one.
  const std::uint64_t rest = range_id(paragraph, frame.end);
  if (frame.end >= 0 && paragraph != frame.start && frame.pending.empty() &&
      std::next(frame.entries.find(paragraph)) == frame.entries.end() && component_of_.contains(rest) &&
      !running_.contains(rest)) {
    frame.in_tail = true;
    return begin_range(paragraph, frame.end);
  }
  frames_.push_back(ListFrame{linear_[paragraph]->statements, 0, paragraph});
}

void FileOrderWalk::step(ListFrame& frame) {
  while (current_ && frame.next < frame.statements.size()) {
    const auto statement = ref_if<ASTNode>(Any(frame.statements.unchecked(frame.next++)));
    if (!statement) continue;
    // A statement may push frames of its own, which run before the next one.
    const std::size_t depth = frames_.size();
    execute(statement);
    if (frames_.size() != depth) return;
  }
  if (frame.paragraph >= 0) join_into(current_, frame.exited);
  frames_.pop_back();
}

void FileOrderWalk::step(BranchFrame& frame) {
  if (!frame.started) {
    frame.started = true;
    if (!current_) return frames_.pop_back();
    frame.before = *current_;
    if (frame.may_skip) frame.joined = frame.before;
  } else {
    join_into(frame.joined, current_);
  }
  if (frame.next < frame.bodies.size()) {
    current_ = frame.before;
    frames_.push_back(ListFrame{frame.bodies[frame.next++]});
    return;
  }
  current_ = std::move(frame.joined);
  frames_.pop_back();
}

void FileOrderWalk::step(LoopFrame& frame) {
  if (!frame.started) {
    frame.started = true;
    if (!current_) return frames_.pop_back();
    frame.head = *current_;
  } else {
    // A round ended: the loop may go round again from what it left.
    bool grew = current_ && join_masks(frame.head, *current_);
    if (frame.cycled) grew = join_masks(frame.head, *std::exchange(frame.cycled, std::nullopt)) || grew;
    if (!grew) {
      current_ = frame.head;
      join_into(current_, frame.left);
      return frames_.pop_back();
    }
  }
  current_ = frame.head;
  if (!frame.body.empty()) {
    frames_.push_back(ListFrame{frame.body});
  } else {
    begin_range(frame.start, frame.end);
  }
}

void FileOrderWalk::step(ProceduresFrame& frame) {
  if (!current_ || frame.next >= frame.ranges.size()) return frames_.pop_back();
  const auto [start, end] = frame.ranges[frame.next++];
  begin_range(start, end);
}

void FileOrderWalk::execute(const Ref<ASTNode>& statement) {
  spend(1);
  const nb::handle node = statement.ptr();
  dispatch(node);
  const Ending ending = ending_of(node);
  if (ends_run_unit(ending)) program_end(*statement);
  // EXIT PROGRAM hands the files back to the caller as they are: the walk ends there with them.
  if (ending == Ending::ExitProgram) join_into(walk_end_, current_);
  if (ending == Ending::ExitProgram || ending == Ending::Goback) join_into(returned_, current_);
  if (ends_program(ending)) return current_.reset();

  if (const auto* go = as<GoStatement>(node)) {
    const std::vector<Text> targets = targets_of(*go);
    if (targets.empty()) return;  // It goes where an ALTER sends it, which the walk does not know.
    RangeFrame* range = innermost_range();
    const bool depending = !go->depending_on_variable.empty();
    for (const Text& target : targets) {
      if (const int to = first_index(target); to >= 0 && range) enter(*range, to, *current_);
      if (!depending) break;
    }
    // GO TO ... DEPENDING ON goes on with the next statement when its value names no target.
    if (!depending) current_.reset();
    return;
  }
  if (as<ExitStatement>(node)) {
    const ExitKind kind = exit_kind(*statement);
    for (auto frame = frames_.rbegin(); frame != frames_.rend(); ++frame) {
      if (kind == ExitKind::Paragraph && std::holds_alternative<ListFrame>(*frame) &&
          std::get<ListFrame>(*frame).paragraph >= 0) {
        join_into(std::get<ListFrame>(*frame).exited, current_);
        return current_.reset();
      }
      if (auto* loop = std::get_if<LoopFrame>(&*frame);
          loop && !loop->body.empty() && (kind == ExitKind::Perform || kind == ExitKind::PerformCycle)) {
        join_into(kind == ExitKind::Perform ? loop->left : loop->cycled, current_);
        return current_.reset();
      }
      if (auto* range = std::get_if<RangeFrame>(&*frame)) {
        if (kind == ExitKind::Section && range->current >= 0) {
          reach_end(*range, section_end_[range->current], current_);
          current_.reset();
        }
        return;
      }
    }
    return;
  }
  if (const auto* perform = as<PerformStatement>(node)) {
    const bool loops = is_loop(perform_kind(perform->perform_type));
    if (!perform->inline_statements.empty()) {
      if (loops) return frames_.push_back(LoopFrame{perform->inline_statements});
      return frames_.push_back(ListFrame{perform->inline_statements});
    }
    if (perform->target_paragraph.empty()) return;
    const auto range = resolve(perform->target_paragraph, perform->thru_paragraph);
    if (!range) return;
    if (loops) return frames_.push_back(LoopFrame{{}, range->first, range->second});
    return begin_range(range->first, range->second);
  }
  if (const auto* sort = as<SortMergeStatement>(node)) {
    ProceduresFrame procedures;
    for (const auto& [first, thru] : {std::pair(sort->input_procedure, sort->input_procedure_thru),
                                      std::pair(sort->output_procedure, sort->output_procedure_thru)}) {
      if (first.empty()) continue;
      if (const auto range = resolve(first, thru)) procedures.ranges.push_back(*range);
    }
    if (!procedures.ranges.empty()) frames_.push_back(std::move(procedures));
    return;
  }
  push_alternatives(*statement);
}

void FileOrderWalk::enter(RangeFrame& frame, int paragraph, const Masks& state) {
  const auto [entry, is_new] = frame.entries.try_emplace(paragraph, state);
  if (is_new || join_masks(entry->second, state)) frame.pending.insert(paragraph);
}

// The end of a paragraph returns from the range whose last paragraph it is, and falls into the next
// paragraph elsewhere; past the last paragraph the program ends. The DECLARATIVES return to the system.
void FileOrderWalk::reach_end(RangeFrame& frame, int paragraph, const State& state) {
  if (!state) return;
  if (paragraph == frame.end) {
    join_into(frame.returned, state);
  } else if (paragraph + 1 >= static_cast<int>(linear_.size())) {
    join_into(frame.ran_off_end, state);
  } else if (!declarative_[paragraph] || declarative_[paragraph + 1]) {
    enter(frame, paragraph + 1, *state);
  }
}

FileOrderWalk::RangeFrame* FileOrderWalk::innermost_range() {
  for (auto frame = frames_.rbegin(); frame != frames_.rend(); ++frame) {
    if (auto* range = std::get_if<RangeFrame>(&*frame)) return range;
  }
  return nullptr;
}

void FileOrderWalk::begin_range(int start, int end) {
  const std::uint64_t range = range_id(start, end);
  RangeFrame* around = running_frames_.empty() ? nullptr : running_frames_.back();
  if (around) note_attempts(*around, {&range, 1}, false);
  // A range that is running already is not entered again, and what runs inside it depends on that.
  if (const auto running = running_.find(range); running != running_.end()) {
    if (around) around->lowest_dependency = std::min(around->lowest_dependency, running->second);
    return;
  }

  spend(1);
  RunKey exact = key_of(start, end, stack_ids_.back(), *current_);
  RunKey lone = key_of(start, end, -1, *current_);
  if (const auto found = exact_runs_.find(exact); found != exact_runs_.end())
    return take_over(found->second, true);
  if (const auto found = lone_runs_.find(lone);
      found != lone_runs_.end() && stands_alone_here(found->second, range))
    return take_over(found->second, false);

  const int depth = static_cast<int>(running_frames_.size());
  running_.emplace(range, depth);
  const auto component = component_of_.find(range);
  ++(component != component_of_.end() ? running_in_component_[component->second] : running_elsewhere_);
  stack_ids_.push_back(stack_id(start, end));
  RangeFrame frame{start, end};
  frame.entries.emplace(start, *current_);
  frame.pending.insert(start);
  frame.exact = std::move(exact);
  frame.lone = std::move(lone);
  frame.depth = depth;
  frames_.push_back(std::move(frame));
  running_frames_.push_back(&std::get<RangeFrame>(frames_.back()));
}

// The ranges that run around another are told apart by the path to them, which is numbered as it is met.
int FileOrderWalk::stack_id(int start, int end) {
  const RunKey path{start, end, stack_ids_.back(), {}};
  return stack_tree_.try_emplace(path, static_cast<int>(stack_tree_.size()) + 1).first->second;
}

void FileOrderWalk::end_range(RangeFrame& frame) {
  join_into(walk_end_, frame.ran_off_end);
  // Past its last paragraph a called program returns.
  join_into(returned_, frame.ran_off_end);
  if (frame.is_program) {
    current_.reset();
    return frames_.pop_back();
  }
  auto attempted =
      std::make_shared<std::vector<std::uint64_t>>(frame.attempted.begin(), frame.attempted.end());
  std::ranges::sort(*attempted);
  // Its own running, and that of the ranges it ran itself, are the same wherever it runs.
  const bool stands_alone = frame.lowest_dependency >= frame.depth;
  const Effect effect{frame.returned, frame.ran_off_end, frame.lowest_dependency,
                      attempted,      stands_alone,      frame.tried_too_many};
  exact_runs_.try_emplace(std::move(frame.exact), effect);
  if (stands_alone) lone_runs_.try_emplace(std::move(frame.lone), effect);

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
  current_ = std::move(frame.returned);
  frames_.pop_back();
}

void FileOrderWalk::take_over(const Effect& effect, bool on_same_path) {
  if (!running_frames_.empty()) {
    RangeFrame& around = *running_frames_.back();
    // On another path the effect depended on nothing around it, as `stands_alone_here` made sure.
    if (on_same_path) around.lowest_dependency = std::min(around.lowest_dependency, effect.lowest_dependency);
    note_attempts(around, *effect.attempted, effect.tried_too_many);
  }
  // Its violations are listed already.
  join_into(walk_end_, effect.ran_off_end);
  current_ = effect.returned;
}

void FileOrderWalk::note_attempts(RangeFrame& frame, std::span<const std::uint64_t> ranges, bool too_many) {
  if (frame.tried_too_many) return;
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

void FileOrderWalk::spend(std::size_t units) {
  work_ += units;
  if (work_ > work_limit_) stopped_ = true;
}

}  // namespace fernwick

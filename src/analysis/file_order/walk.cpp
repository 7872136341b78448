#include "analysis/file_order/walk.hpp"

#include "analysis/file_order/graph.hpp"
#include "models/statements/control.hpp"
#include "models/statements/data.hpp"
#include "models/statements/kinds.hpp"
#include "models/statements/misc.hpp"
#include "models/statements/walk.hpp"
#include "support/guard.hpp"

namespace fernwick {
namespace {

std::uint64_t range_id(int start, int end) {
  return static_cast<std::uint64_t>(start) << 32 | static_cast<std::uint32_t>(end);
}

std::size_t mix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9E3779B97F4A7C15u + (seed << 6) + (seed >> 2));
}

/// Without the `never` entries at its end, so that equal states are equal vectors.
void tidy(Masks& masks) {
  while (!masks.empty() && masks.back() == never) masks.pop_back();
}

/// Whether every state a file may be in on `specific` is one it may be in on `general`.
bool covers(const Masks& general, const Masks& specific) {
  for (std::size_t i = 0; i < specific.size(); ++i) {
    if (specific[i] & ~mask_of(general, static_cast<int>(i))) return false;
  }
  return true;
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

FileOrderWalk::RunKey FileOrderWalk::key_of(int start, int end, int stack, const Paths& state) const {
  RunKey key{start, end, stack, {}};
  for (const Path& path : state) {
    for (std::size_t id = 0; id < path.files.size(); ++id) {
      if (path.files[id] != never) key.files.push_back(static_cast<int>(id) * 8 + path.files[id]);
    }
    key.files.push_back(-1);
    model_.encode(path.facts, key.files);
    key.files.push_back(-2);
  }
  return key;
}

bool FileOrderWalk::join_into(State& into, const State& from) {
  if (!from) return false;
  if (!into) {
    into = from;
    return true;
  }
  return join_paths(*into, *from);
}

bool FileOrderWalk::join_paths(Paths& into, const Paths& from) {
  bool grew = false;
  for (const Path& path : from) grew = add_path(into, path) || grew;
  return grew;
}

// Paths whose files agree become one, knowing what both know. Past the bound all become one, whose files
// may be whatever they were on any; a path that such a one covers adds nothing to it.
bool FileOrderWalk::add_path(Paths& into, Path path) {
  tidy(path.files);
  const auto place = std::ranges::lower_bound(into, path.files, {}, &Path::files);
  if (place != into.end() && place->files == path.files) return model_.join(place->facts, path.facts);
  if (merged_ && std::ranges::any_of(into, [&](const Path& other) {
        return covers(other.files, path.files) && model_.subsumes(other.facts, path.facts);
      })) {
    return false;
  }
  into.insert(place, std::move(path));
  if (into.size() <= limits::file_order_paths) return true;
  merged_ = true;
  Path all = merged(into);
  all.facts = std::move(into.front().facts);
  for (std::size_t i = 1; i < into.size(); ++i) model_.join(all.facts, into[i].facts);
  into.assign(1, std::move(all));
  return true;
}

Path FileOrderWalk::merged(const Paths& paths) const {
  Path all;
  for (const Path& path : paths) {
    all.files.resize(std::max(all.files.size(), path.files.size()), never);
    for (std::size_t id = 0; id < all.files.size(); ++id)
      all.files[id] |= mask_of(path.files, static_cast<int>(id));
  }
  tidy(all.files);
  return all;
}

void FileOrderWalk::settle(Paths& paths) {
  Paths settled;
  for (Path& path : paths) add_path(settled, std::move(path));
  paths = std::move(settled);
}

List<FileOrderViolation> FileOrderWalk::run(const CobolProgram& program) {
  const auto division = program.procedure_division();
  model_.collect(program, files_);
  if (division) collect(*division);
  map_performs();
  const auto entry = std::ranges::find(declarative_, false);
  if (entry == declarative_.end()) return found_;
  const int start = static_cast<int>(entry - declarative_.begin());

  // A called program finds its files as its last call left them, so it is walked, quietly, from what its
  // returns leave until that no longer grows, and then once more to be checked.
  // Which of those states a call finds is the caller's choice, which the walk cannot see: the entry is one
  // path on which each file may be any of them, so that only what is wrong in all of them counts. What the
  // program knew of its data when it returned may have changed since.
  Paths entry_state{Path{{}, model_.initial_facts()}};
  called_ = division && truthy(division->metadata.get("using"_t).get());
  if (called_) {
    while (!stopped_) {
      walk_from(start, entry_state, true);
      if (!returned_) break;
      Paths both = entry_state;
      join_paths(both, *returned_);
      const Masks before = entry_state.front().files;
      entry_state = {Path{merged(both).files, {}}};
      merged_ = true;
      if (entry_state.front().files == before) break;
    }
  }
  walk_from(start, entry_state, false);
  // Past the last paragraph: what is open there on some path is left open.
  if (!stopped_ && walk_end_) report_left_open(*walk_end_, {});
  return found_;
}

void FileOrderWalk::walk_from(int start, const Paths& state, bool quiet) {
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
// statements the PERFORM or the GO TO stands. The walk's work is bounded by the size they show. Every
// statement's tests are made here, and where each ALTER sends a GO TO is noted.
void FileOrderWalk::map_performs() {
  std::vector<std::vector<int>> performed_from(linear_.size()), jumps(linear_.size());
  std::vector<std::pair<int, int>> ranges;
  std::unordered_map<std::uint64_t, int> numbers;
  std::size_t statements = 0;
  for (std::size_t index = 0; index < linear_.size(); ++index) {
    walk_statements(linear_[index]->statements, BodyOrder::Declared, [&](const Site& site) {
      ++statements;
      model_.prepare(*site.statement);
      if (declarative_[index]) model_.note_handler(*site.statement);
      if (const auto* go = as<GoStatement>(site.statement)) {
        for (const Text& target : targets_of(*go)) {
          if (const int to = first_index(target); to >= 0) jumps[index].push_back(to);
        }
      } else if (const auto* alter = as<AlterStatement>(site.statement)) {
        for (const Dict& alteration : alter->alterations) {
          const int from = first_index(text_or_none(alteration.get("paragraph"_t)));
          const int to = first_index(text_or_none(alteration.get("target"_t)));
          if (from >= 0 && to >= 0 && std::ranges::find(altered_[from], to) == altered_[from].end())
            altered_[from].push_back(to);
        }
      }
      std::optional<std::pair<int, int>> range;
      if (const auto* perform = as<PerformStatement>(site.statement);
          perform && !perform->target_paragraph.empty() && perform->inline_statements.empty()) {
        range = resolve(perform->target_paragraph, perform->thru_paragraph);
      } else if (const auto* markup = as<XmlJsonStatement>(site.statement);
                 markup && !markup->processing_procedure.empty()) {
        range = resolve(markup->processing_procedure, markup->processing_procedure_thru);
      }
      if (range) {
        const auto [known, is_new] =
            numbers.try_emplace(range_id(range->first, range->second), static_cast<int>(ranges.size()));
        if (is_new) ranges.push_back(*range);
        performed_from[index].push_back(known->second);
      }
    });
  }
  // An altered paragraph holds one GO TO, which goes at first to its own target, and then where the ALTERs
  // send it.
  for (const auto& [paragraph, targets] : altered_) {
    const OptNodes& statements = linear_[paragraph]->statements;
    const auto* go = statements.empty() ? nullptr : as<GoStatement>(Any(statements.unchecked(0)).get());
    const std::vector<Text> own = go ? targets_of(*go) : std::vector<Text>();
    model_.add_switch(paragraph, own.empty() ? -1 : first_index(own.front()));
    jumps[paragraph].insert(jumps[paragraph].end(), targets.begin(), targets.end());
  }
  model_.finish();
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
    frame.entries = split(frame);
  } else {
    join_into(frame.joined, current_);
  }
  while (frame.next < frame.bodies.size()) {
    const std::size_t body = frame.next++;
    // A body that no path takes does not run.
    if (!frame.entries[body]) continue;
    current_ = std::move(frame.entries[body]);
    frames_.push_back(ListFrame{frame.bodies[body]});
    return;
  }
  current_ = std::move(frame.joined);
  frames_.pop_back();
}

std::pair<FileOrderWalk::State, FileOrderWalk::State> FileOrderWalk::split(const Paths& paths, int test) {
  State fails, holds;
  for (const Path& path : paths) {
    const Truth truth = model_.evaluate(test, path.facts);
    for (const bool outcome : {false, true}) {
      if (truth == truth_of(!outcome)) continue;
      Path taken = path;
      if (truth == Truth::Unknown && !model_.learn(taken, test, outcome)) continue;
      State& into = outcome ? holds : fails;
      if (!into) into.emplace();
      add_path(*into, std::move(taken));
    }
  }
  return {std::move(fails), std::move(holds)};
}

// Where the bodies are alternatives of a decision, each path takes those that its facts allow; the
// bodies of handlers all start from the state before them.
std::vector<FileOrderWalk::State> FileOrderWalk::split(BranchFrame& frame) {
  std::vector<State> entries(frame.bodies.size());
  if (const auto* test = as<IfStatement>(frame.decision)) {
    const int id = test->condition ? model_.condition(Any(test->condition.to_python())) : -1;
    if (id < 0) return {*current_, *current_};
    auto [fails, holds] = split(*current_, id);
    return {std::move(holds), std::move(fails)};
  }
  if (const auto* evaluate = as<EvaluateStatement>(frame.decision)) {
    // A WHEN with no statements of its own shares those of the next one.
    const std::size_t count = evaluate->when_clauses.size();
    std::vector<std::size_t> body_of(count);
    for (std::size_t i = count, owner = count; i-- > 0;) {
      if (!evaluate->when_clauses[i]->statements.empty() || owner == count) owner = i;
      body_of[i] = owner;
    }
    std::vector<std::size_t> arm_of(count);
    for (std::size_t i = 0, arm = 0; i < count; ++i) {
      if (body_of[i] == i) arm_of[i] = arm++;
    }
    for (const Path& path : *current_) {
      std::optional<Path> rest = path;
      for (std::size_t i = 0; rest && i < count; ++i) {
        const int id = model_.when_test(*evaluate, Any(evaluate->when_clauses.unchecked(i)));
        const Truth truth = model_.evaluate(id, rest->facts);
        if (truth == Truth::False) continue;
        State& arm = entries[arm_of[body_of[i]]];
        if (!arm) arm.emplace();
        if (truth == Truth::True) {
          add_path(*arm, std::move(*rest));
          rest.reset();
          break;
        }
        Path taken = *rest;
        if (model_.learn(taken, id, true)) add_path(*arm, std::move(taken));
        if (!model_.learn(*rest, id, false)) rest.reset();
      }
      if (!rest) continue;
      // What no WHEN takes goes to WHEN OTHER, or past the statement.
      State& other = frame.may_skip ? frame.joined : entries.back();
      if (!other) other.emplace();
      add_path(*other, std::move(*rest));
    }
    return entries;
  }
  for (State& entry : entries) entry = current_;
  if (frame.may_skip) frame.joined = current_;
  return entries;
}

void FileOrderWalk::step(LoopFrame& frame) {
  const auto finish = [&] {
    if (frame.until < 0) {
      current_ = std::move(frame.head);
      join_into(current_, frame.left);
    } else {
      current_ = std::move(frame.left);
    }
    frames_.pop_back();
  };
  if (!frame.started) {
    frame.started = true;
    if (!current_) return frames_.pop_back();
    frame.head = std::move(*current_);
  } else {
    // A round ended: the loop may go round again from what it left.
    State back = std::move(current_);
    join_into(back, std::exchange(frame.cycled, std::nullopt));
    if (back && frame.until >= 0 && frame.test_after) {
      auto [again, out] = split(*back, frame.until);
      join_into(frame.left, out);
      back = std::move(again);
    }
    if (!back || !join_paths(frame.head, *back)) return finish();
  }
  Paths round = frame.head;
  if (frame.varying) {
    for (Path& path : round) model_.write(path, *frame.varying);
  }
  if (frame.until >= 0 && !frame.test_after) {
    auto [in, out] = split(round, frame.until);
    join_into(frame.left, out);
    if (!in) return finish();
    round = std::move(*in);
  }
  current_ = std::move(round);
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

// A GO TO's own targets, and those that ALTERs give the GO TO of its paragraph.
std::vector<int> FileOrderWalk::targets_of_go(const GoStatement& go, int paragraph) {
  std::vector<int> targets;
  for (const Text& target : targets_of(go)) {
    if (const int to = first_index(target); to >= 0) targets.push_back(to);
  }
  const auto altered = altered_.find(paragraph);
  if (altered != altered_.end() && go.depending_on_variable.empty()) {
    for (const int to : altered->second) {
      if (std::ranges::find(targets, to) == targets.end()) targets.push_back(to);
    }
  }
  return targets;
}

// A statement is met many times: what kind it is, is read once.
FileOrderWalk::Shape FileOrderWalk::shape_of(nb::handle node) {
  const auto [known, is_new] = shapes_.try_emplace(node.ptr());
  Shape& shape = known->second;
  if (!is_new) return shape;
  shape.ending = ending_of(node);
  using enum Verb;
  if (as<IOOpenStatement>(node)) {
    shape.verb = Open;
  } else if (as<IOCloseStatement>(node) || as<IOReadStatement>(node) || as<IOWriteStatement>(node) ||
             as<IORewriteStatement>(node) || as<IODeleteStatement>(node) || as<IOStartStatement>(node)) {
    shape.verb = FileUse;
  } else if (as<AlterStatement>(node)) {
    shape.verb = Alter;
  } else if (as<GoStatement>(node)) {
    shape.verb = Go;
  } else if (as<ExitStatement>(node)) {
    shape.verb = Exit;
  } else if (const auto* perform = as<PerformStatement>(node)) {
    shape.verb = Perform;
    if (!perform->target_paragraph.empty() && perform->inline_statements.empty())
      shape.range = resolve(perform->target_paragraph, perform->thru_paragraph);
  } else if (as<SortMergeStatement>(node)) {
    shape.verb = SortOrMerge;
  } else if (const auto* markup = as<XmlJsonStatement>(node);
             markup && !markup->processing_procedure.empty()) {
    shape.verb = XmlParse;
  }
  // What it may write, and its bodies, are read here too, before anything runs.
  const auto* statement = as<ASTNode>(node);
  shape.has_bodies = statement && (as<IfStatement>(node) || as<EvaluateStatement>(node) ||
                                   !bodies_of(*statement, BodyOrder::Declared).empty());
  return shape;
}

void FileOrderWalk::execute(const Ref<ASTNode>& statement) {
  spend(current_->size());
  const nb::handle node = statement.ptr();
  const Shape shape = shape_of(node);
  if (shape.verb == Verb::Open || shape.verb == Verb::FileUse) dispatch(node);
  // What it writes; an OPEN has done so already.
  if (shape.verb != Verb::Open) {
    for (Path& path : *current_) model_.write(path, *statement);
  }
  // EXIT PROGRAM hands the files back to the caller as they are: the walk ends there with them.
  const Ending ending = shape.ending;
  if (ends_run_unit(ending)) report_left_open(*current_, own_location(*statement));
  if (ending == Ending::ExitProgram) join_into(walk_end_, current_);
  if (ending == Ending::ExitProgram || ending == Ending::Goback) join_into(returned_, current_);
  if (ends_program(ending)) return current_.reset();
  if (shape.verb == Verb::Other || shape.verb == Verb::Open || shape.verb == Verb::FileUse) {
    if (shape.has_bodies) push_alternatives(statement);
    return;
  }

  if (const auto* alter = as<AlterStatement>(node)) {
    for (const Dict& alteration : alter->alterations) {
      const int from = first_index(text_or_none(alteration.get("paragraph"_t)));
      const int to = first_index(text_or_none(alteration.get("target"_t)));
      if (from < 0 || to < 0) continue;
      for (Path& path : *current_) model_.alter(path, from, to);
    }
    return;
  }
  if (const auto* go = as<GoStatement>(node)) {
    RangeFrame* range = innermost_range();
    const int paragraph = range ? range->current : -1;
    const std::vector<int> targets = targets_of_go(*go, paragraph);
    // A bare GO TO that no ALTER sets goes somewhere the walk does not know.
    if (targets.empty() && targets_of(*go).empty()) return;
    const bool depending = !go->depending_on_variable.empty();
    if (range && !depending && altered_.contains(paragraph)) {
      // Each path goes where the ALTERs it has passed send it, or, where it knows nothing of them, to
      // any target that one can give.
      for (const Path& path : *current_) {
        for (const int to : model_.switch_targets(path.facts, paragraph).value_or(targets))
          enter(*range, to, Paths{path});
      }
    } else {
      for (const int to : targets) {
        if (range) enter(*range, to, *current_);
        if (!depending) break;
      }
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
    const PerformKind kind = perform_kind(perform->perform_type);
    LoopFrame loop{to_read(perform->inline_statements)};
    if (perform->until_condition && (kind == PerformKind::Until || kind == PerformKind::Varying))
      loop.until = model_.condition(Any(perform->until_condition.to_python()));
    loop.test_after = perform->test_timing == "AFTER"_t;
    if (kind == PerformKind::Varying) loop.varying = statement.get();
    if (!perform->inline_statements.empty()) {
      if (is_loop(kind)) return frames_.push_back(std::move(loop));
      return frames_.push_back(ListFrame{perform->inline_statements});
    }
    const auto range = shape.range;
    if (!range) return;
    std::tie(loop.start, loop.end) = *range;
    if (is_loop(kind)) return frames_.push_back(std::move(loop));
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
  // The parser calls the procedure of an XML PARSE for each event; its handlers run after that.
  if (const auto* markup = as<XmlJsonStatement>(node); markup && !markup->processing_procedure.empty()) {
    push_alternatives(statement);
    if (const auto range = resolve(markup->processing_procedure, markup->processing_procedure_thru)) {
      LoopFrame loop{{}};
      std::tie(loop.start, loop.end) = *range;
      frames_.push_back(std::move(loop));
    }
    return;
  }
  push_alternatives(statement);
}

void FileOrderWalk::enter(RangeFrame& frame, int paragraph, const Paths& state) {
  const auto [entry, is_new] = frame.entries.try_emplace(paragraph, state);
  if (is_new || join_paths(entry->second, state)) frame.pending.insert(paragraph);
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
  // A range that is running already is not entered again, and what runs inside it depends on that. What
  // it would write is not known.
  if (const auto running = running_.find(range); running != running_.end()) {
    if (around) around->lowest_dependency = std::min(around->lowest_dependency, running->second);
    for (Path& path : *current_) model_.forget_all(path.facts);
    return;
  }

  spend(1);
  RunKey exact = key_of(start, end, stack_ids_.back(), *current_);
  RunKey lone = exact;
  lone.stack = -1;
  if (const auto found = exact_runs_.find(exact); found != exact_runs_.end())
    return take_over(*found->second, true);
  if (const auto found = lone_runs_.find(lone);
      found != lone_runs_.end() && stands_alone_here(*found->second, range))
    return take_over(*found->second, false);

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
  const auto effect =
      std::make_shared<const Effect>(Effect{frame.returned, frame.ran_off_end, frame.lowest_dependency,
                                            attempted, stands_alone, frame.tried_too_many});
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

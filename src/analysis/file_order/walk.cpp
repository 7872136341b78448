#include "analysis/file_order/walk.hpp"

#include "models/statements/control.hpp"
#include "models/statements/data.hpp"
#include "models/statements/kinds.hpp"
#include "models/statements/misc.hpp"
#include "models/statements/walk.hpp"
#include "support/guard.hpp"

namespace fernwick {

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
  if (!stopped_ && walk_end_) report_left_open(*walk_end_, nullptr);
  return found_;
}

void FileOrderWalk::walk_from(int start, const Paths& state, bool quiet) {
  quiet_ = quiet;
  current_.reset();
  walk_end_.reset();
  returned_.reset();
  stack_ids_ = {0};
  stack_tree_->clear();
  exact_runs_->clear();
  lone_runs_->clear();
  model_.record(nullptr);
  model_.set_peak(0);
  RangeFrame frame{start, -1};
  frame.is_program = true;
  frame.entries.emplace(start, state);
  frame.pending.insert(start);
  frames_.push_back(std::move(frame));
  drive();
}

void FileOrderWalk::drive() {
  // The frames stay in place while others are pushed, so a step may go on using its own.
  while (!frames_.empty()) {
    check_interrupt();
    if (stopped_) {
      frames_.clear();
      running_frames_.clear();
      model_.record(nullptr);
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
      std::next(frame.entries.find(paragraph)) == frame.entries.end() && component_of_->contains(rest) &&
      !running_->contains(rest)) {
    frame.in_tail = true;
    return begin_range(paragraph, frame.end);
  }
  frames_.push_back(ListFrame{paragraph_blocks_[paragraph], 0, paragraph});
}

void FileOrderWalk::step(ListFrame& frame) {
  auto& steps = frame.block->steps;
  while (current_ && frame.next < steps.size()) {
    // A statement may push frames of its own, which run before the next one.
    const std::size_t depth = frames_.size();
    execute(steps[frame.next++]);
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
  const auto& bodies = frame.choice->bodies;
  while (frame.next < bodies.size()) {
    const std::size_t body = frame.next++;
    // A body that no path takes does not run.
    if (!frame.entries[body]) continue;
    current_ = std::move(frame.entries[body]);
    frames_.push_back(ListFrame{bodies[body]});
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
FileOrderWalk::States FileOrderWalk::split(BranchFrame& frame) {
  const Choice& choice = *frame.choice;
  States entries(choice.bodies.size());
  using enum Choice::Decision;
  if (choice.decision == If) {
    if (choice.test < 0) return {*current_, *current_};
    auto [fails, holds] = split(*current_, choice.test);
    return {std::move(holds), std::move(fails)};
  }
  if (choice.decision == Evaluate) {
    const std::size_t count = choice.whens.size();
    for (const Path& path : *current_) {
      std::optional<Path> rest = path;
      for (std::size_t i = 0; rest && i < count; ++i) {
        const int id = choice.whens[i];
        const Truth truth = model_.evaluate(id, rest->facts);
        if (truth == Truth::False) continue;
        State& arm = entries[choice.arm_of[i]];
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
      State& other = choice.may_skip ? frame.joined : entries.back();
      if (!other) other.emplace();
      add_path(*other, std::move(*rest));
    }
    return entries;
  }
  for (State& entry : entries) entry = current_;
  if (choice.may_skip) frame.joined = current_;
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
  if (frame.body) {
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
PoolVector<int> FileOrderWalk::targets_of_go(const Detail& go, int paragraph) {
  PoolVector<int> targets(go.targets.begin(), go.targets.end());
  const auto altered = altered_.find(paragraph);
  if (altered != altered_.end() && !go.depending) {
    for (const int to : altered->second) {
      if (std::ranges::find(targets, to) == targets.end()) targets.push_back(to);
    }
  }
  return targets;
}

void FileOrderWalk::push_choices(const Detail& detail) {
  for (const Choice& choice : detail.choices) frames_.push_back(BranchFrame{&choice});
}

void FileOrderWalk::execute(Step& step) {
  spend(current_->size());
  Detail* detail = step.detail;
  using enum Verb;
  if (step.verb == Open) open(step, *detail);
  if (step.verb == Close) close(step, *detail);
  if (step.verb == Use) check_open(step, *detail);
  // What it writes; an OPEN has done so already.
  if (step.verb != Open) {
    if (!step.writes) step.writes = &model_.writes_of(*step.node);
    if (!step.writes->inert()) {
      for (Path& path : *current_) model_.write(path, *step.writes);
    }
  }
  // EXIT PROGRAM hands the files back to the caller as they are: the walk ends there with them.
  const Ending ending = step.ending;
  if (ends_run_unit(ending)) report_left_open(*current_, step.node);
  if (ending == Ending::ExitProgram) join_into(walk_end_, current_);
  if (ending == Ending::ExitProgram || ending == Ending::Goback) join_into(returned_, current_);
  if (ends_program(ending)) return current_.reset();
  if (!detail) return;

  switch (step.verb) {
    case Other:
    case Open:
    case Close:
    case Use: return push_choices(*detail);
    case Alter:
      for (const auto& [from, to] : detail->alterations) {
        for (Path& path : *current_) model_.alter(path, from, to);
      }
      return;
    case Go: {
      RangeFrame* range = innermost_range();
      const int paragraph = range ? range->current : -1;
      const PoolVector<int> targets = targets_of_go(*detail, paragraph);
      // A bare GO TO that no ALTER sets goes somewhere the walk does not know.
      if (targets.empty() && !detail->named) return;
      const bool depending = detail->depending;
      if (range && !depending && altered_.contains(paragraph)) {
        // Each path goes where the ALTERs it has passed send it, or, where it knows nothing of them, to
        // any target that one can give.
        for (const Path& path : *current_) {
          const auto known = model_.switch_targets(path.facts, paragraph);
          for (const int to : known ? std::span<const int>(*known) : std::span<const int>(targets))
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
    case Exit: {
      const ExitKind kind = detail->exit;
      for (std::size_t inward = 0; inward < frames_.size(); ++inward) {
        Frame* frame = &frames_.inward(inward);
        if (kind == ExitKind::Paragraph && std::holds_alternative<ListFrame>(*frame) &&
            std::get<ListFrame>(*frame).paragraph >= 0) {
          join_into(std::get<ListFrame>(*frame).exited, current_);
          return current_.reset();
        }
        if (auto* loop = std::get_if<LoopFrame>(&*frame);
            loop && loop->body && (kind == ExitKind::Perform || kind == ExitKind::PerformCycle)) {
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
    case Perform: {
      const PerformKind kind = detail->perform;
      LoopFrame loop{detail->body};
      loop.until = detail->until;
      loop.test_after = detail->test_after;
      if (kind == PerformKind::Varying) loop.varying = step.writes;
      if (detail->body) {
        if (is_loop(kind)) return frames_.push_back(std::move(loop));
        return frames_.push_back(ListFrame{detail->body});
      }
      if (detail->ranges.empty()) return;
      std::tie(loop.start, loop.end) = detail->ranges.front();
      if (is_loop(kind)) return frames_.push_back(std::move(loop));
      return begin_range(loop.start, loop.end);
    }
    case SortOrMerge:
      if (!detail->ranges.empty()) frames_.push_back(ProceduresFrame{detail->ranges});
      return;
    case XmlParse:
      // The parser calls the procedure of an XML PARSE for each event; its handlers run after that.
      push_choices(*detail);
      if (!detail->ranges.empty()) {
        LoopFrame loop{nullptr};
        std::tie(loop.start, loop.end) = detail->ranges.front();
        frames_.push_back(std::move(loop));
      }
      return;
  }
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
  for (std::size_t inward = 0; inward < frames_.size(); ++inward) {
    Frame* frame = &frames_.inward(inward);
    if (auto* range = std::get_if<RangeFrame>(&*frame)) return range;
  }
  return nullptr;
}

void FileOrderWalk::spend(std::size_t units) {
  work_ += units;
  if (work_ > work_limit_) stopped_ = true;
}

}  // namespace fernwick

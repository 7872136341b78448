#include "analysis/file_order/walk.hpp"

#include <ranges>

// The runs of PERFORMed ranges that the walk remembers, and when one of them may be taken over.
namespace fernwick {
namespace {

std::size_t mix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9E3779B97F4A7C15u + (seed << 6) + (seed >> 2));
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
  }
  return key;
}

bool FileOrderWalk::carry_alike(const Paths& paths, const DataModel::Places& places) const {
  return std::ranges::all_of(
      paths, [&](const Path& path) { return model_.alike_outside(path.facts, paths.front().facts, places); });
}

// A run whose paths all knew the same of everything but what it read or wrote has the same effect on
// paths that know the same of its places and anything else alike, which it carries through: unless that
// would take more facts than a path remembers, so that it would forget some.
const FileOrderWalk::Run* FileOrderWalk::find_run(const Runs& runs, const RunKey& key, std::uint64_t range,
                                                  bool alone, std::size_t& carried) {
  const auto found = runs.find(key);
  if (found == runs.end()) return nullptr;
  for (const auto& kept : found->second) {
    const Run& run = *kept;
    const Effect& effect = run.effect;
    const Paths& paths = *current_;
    carried = 0;
    if (run.known.size() != paths.size()) continue;
    if (!effect.places) {
      if (!std::ranges::equal(paths, run.known, {}, &Path::facts)) continue;
    } else {
      const DataModel::Places& places = *effect.places;
      const auto known = [&](std::size_t i) { return model_.knows_as(paths[i].facts, run.known[i], places); };
      if (!std::ranges::all_of(std::views::iota(std::size_t{0}, paths.size()), known) ||
          !carry_alike(paths, places)) {
        continue;
      }
      carried = model_.count_outside(paths.front().facts, places);
      if (carried + effect.peak > limits::file_order_facts) continue;
    }
    if (!alone || stands_alone_here(effect, range)) return &run;
  }
  return nullptr;
}

void FileOrderWalk::remember(Runs& runs, RunKey key, const std::shared_ptr<const Run>& run) {
  auto& kept = runs[std::move(key)];
  if (kept.size() < limits::file_order_runs_kept) kept.push_back(run);
}

void FileOrderWalk::begin_range(int start, int end) {
  const std::uint64_t range = range_id(start, end);
  RangeFrame* around = running_frames_.empty() ? nullptr : running_frames_.back();
  if (around) note_attempts(*around, {&range, 1}, false);
  // A range that is running already is not entered again, and what runs inside it depends on that. What
  // it would write is not known.
  if (const auto running = running_->find(range); running != running_->end()) {
    if (around) around->lowest_dependency = std::min(around->lowest_dependency, running->second);
    for (Path& path : *current_) model_.forget_all(path.facts);
    return;
  }

  spend(1);
  RunKey exact = key_of(start, end, stack_ids_.back(), *current_);
  RunKey lone = exact;
  lone.stack = -1;
  std::size_t carried = 0;
  if (const Run* run = find_run(*exact_runs_, exact, range, false, carried))
    return take_over(run->effect, true, carried);
  if (const Run* run = find_run(*lone_runs_, lone, range, true, carried))
    return take_over(run->effect, false, carried);

  const int depth = static_cast<int>(running_frames_.size());
  running_->emplace(range, depth);
  const auto component = component_of_->find(range);
  ++(component != component_of_->end() ? running_in_component_[component->second] : running_elsewhere_);
  stack_ids_.push_back(stack_id(start, end));
  RangeFrame frame{start, end};
  frame.entries.emplace(start, *current_);
  frame.pending.insert(start);
  frame.exact = std::move(exact);
  frame.lone = std::move(lone);
  frame.entry = *current_;
  frame.depth = depth;
  frame.outer_peak = model_.peak();
  model_.set_peak(0);
  frames_.push_back(std::move(frame));
  running_frames_.push_back(&std::get<RangeFrame>(frames_.back()));
  model_.record(&running_frames_.back()->places);
}

// The ranges that run around another are told apart by the path to them, which is numbered as it is met.
int FileOrderWalk::stack_id(int start, int end) {
  const RunKey path{start, end, stack_ids_.back(), {}};
  return stack_tree_->try_emplace(path, static_cast<int>(stack_tree_->size()) + 1).first->second;
}

void FileOrderWalk::end_range(RangeFrame& frame) {
  join_into(walk_end_, frame.ran_off_end);
  // Past its last paragraph a called program returns.
  join_into(returned_, frame.ran_off_end);
  if (frame.is_program) {
    current_.reset();
    return frames_.pop_back();
  }
  auto attempted = std::allocate_shared<PoolVector<std::uint64_t>>(Pooled<char>(), frame.attempted.begin(),
                                                                   frame.attempted.end());
  std::ranges::sort(*attempted);
  // Its own running, and that of the ranges it ran itself, are the same wherever it runs.
  const bool stands_alone = frame.lowest_dependency >= frame.depth;
  model_.seal(frame.places);
  const std::size_t peak = model_.peak();
  // What else the paths knew made no difference to it where they all knew the same of it, and it forgot
  // nothing for want of room.
  const bool alike =
      !frame.places.all && peak <= limits::file_order_facts && carry_alike(frame.entry, frame.places);
  auto run = std::allocate_shared<Run>(
      Pooled<char>(), Run{{},
                          {frame.returned, std::move(frame.ran_off_end), frame.lowest_dependency, attempted,
                           stands_alone, frame.tried_too_many, nullptr, peak}});
  for (const Path& path : frame.entry)
    run->known.push_back(alike ? model_.project(path.facts, frame.places) : path.facts);
  if (alike) {
    const std::size_t carried = model_.count_outside(frame.entry.front().facts, frame.places);
    run->effect.peak = peak > carried ? peak - carried : 0;
    run->effect.places = std::allocate_shared<const DataModel::Places>(Pooled<char>(), frame.places);
  }
  remember(*exact_runs_, std::move(frame.exact), run);
  if (stands_alone) remember(*lone_runs_, std::move(frame.lone), run);
  model_.set_peak(std::max(frame.outer_peak, peak));

  const std::uint64_t range = range_id(frame.start, frame.end);
  running_->erase(range);
  const auto component = component_of_->find(range);
  --(component != component_of_->end() ? running_in_component_[component->second] : running_elsewhere_);
  running_frames_.pop_back();
  stack_ids_.pop_back();
  if (!running_frames_.empty()) {
    RangeFrame& around = *running_frames_.back();
    around.lowest_dependency = std::min(around.lowest_dependency, frame.lowest_dependency);
    note_attempts(around, *attempted, frame.tried_too_many);
    // What made a difference to it makes one to the run around it.
    around.places.add(frame.places);
    around.places.all = around.places.all || !alike;
  }
  model_.record(running_frames_.empty() ? nullptr : &running_frames_.back()->places);
  current_ = std::move(frame.returned);
  frames_.pop_back();
}

void FileOrderWalk::take_over(const Effect& effect, bool on_same_path, std::size_t carried) {
  if (!running_frames_.empty()) {
    RangeFrame& around = *running_frames_.back();
    // On another path the effect depended on nothing around it, as `stands_alone_here` made sure.
    if (on_same_path) around.lowest_dependency = std::min(around.lowest_dependency, effect.lowest_dependency);
    note_attempts(around, *effect.attempted, effect.tried_too_many);
    if (effect.places) {
      around.places.add(*effect.places);
    } else {
      around.places.all = true;
    }
  }
  model_.set_peak(std::max(model_.peak(), carried + effect.peak));
  // Its violations are listed already. What the paths knew of anything else it carries through.
  State returned = effect.returned, ran_off_end = effect.ran_off_end;
  if (effect.places) {
    const Facts& outside = current_->front().facts;
    for (State* state : {&returned, &ran_off_end}) {
      if (!*state) continue;
      for (Path& path : **state) model_.carry(path.facts, outside, *effect.places);
    }
  }
  join_into(walk_end_, ran_off_end);
  current_ = std::move(returned);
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
  const auto component = component_of_->find(range);
  if (component != component_of_->end() && running_in_component_[component->second] == 0 &&
      running_elsewhere_ == 0) {
    return true;
  }
  if (effect.tried_too_many) return false;
  const auto& attempted = *effect.attempted;
  spend(std::min(attempted.size(), running_frames_.size()));
  if (attempted.size() < running_frames_.size())
    return std::ranges::none_of(attempted, [&](std::uint64_t range) { return running_->contains(range); });
  return std::ranges::none_of(running_frames_, [&](const RangeFrame* frame) {
    return std::ranges::binary_search(attempted, range_id(frame->start, frame->end));
  });
}

}  // namespace fernwick

#include "analysis/file_order/walk.hpp"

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
    model_.encode(path.facts, key.files);
    key.files.push_back(-2);
  }
  return key;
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

}  // namespace fernwick

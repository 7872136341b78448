#include "analysis/file_order/files.hpp"

#include <algorithm>

namespace fernwick {

int FileStates::id_of(const Text& name, bool blank_is_none) {
  auto [spelling, is_new] = spellings_.try_emplace(std::string(name.view()));
  if (is_new) {
    const Text key = name.upper();
    const auto [known, is_new_key] =
        ids_.try_emplace(std::string(key.view()), static_cast<int>(keys_.size()));
    if (is_new_key) {
      keys_.push_back(key);
      states_.push_back(State::Unseen);
    }
    spelling->second = {known->second, name.stripped().empty()};
  }
  return blank_is_none && spelling->second.blank ? -1 : spelling->second.id;
}

void FileStates::set(int id, State state) {
  states_[id] = state;
  if (state == State::Unseen) {
    seen_.erase(id);
  } else {
    seen_.insert(id);
  }
}

void FileStates::forget_all() {
  for (const int id : seen_) states_[id] = State::Unseen;
  seen_.clear();
}

std::vector<int> FileStates::open_files() const {
  std::vector<int> open;
  for (const int id : seen_) {
    if (states_[id] == State::Open) open.push_back(id);
  }
  std::ranges::sort(open, [&](int a, int b) { return keys_[a].view() < keys_[b].view(); });
  return open;
}

std::vector<int> FileStates::snapshot() const {
  std::vector<int> numbers;
  numbers.reserve(seen_.size());
  for (const int id : seen_) numbers.push_back(id * 2 + (states_[id] == State::Open));
  return numbers;
}

void FileStates::restore(const std::vector<int>& snapshot) {
  forget_all();
  for (const int number : snapshot) set(number / 2, number % 2 ? State::Open : State::Closed);
}

}  // namespace fernwick

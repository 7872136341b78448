/*
 * Numbers file names densely from 0 through two maps: one by spelling, so that each is upper-cased
 * only once, and one by upper-case key, where spellings share an id.
 */
#include "analysis/file_order/files.hpp"

namespace fernwick {

int FileNames::id_of(const Text& name, bool blank_is_none) {
  auto [spelling, is_new] = spellings_.try_emplace(std::string(name.view()));
  if (is_new) {
    const Text key = name.upper();
    const auto [known, is_new_key] =
        ids_.try_emplace(std::string(key.view()), static_cast<int>(keys_.size()));
    if (is_new_key) keys_.push_back(key);
    spelling->second = {known->second, name.stripped().empty()};
  }
  return blank_is_none && spelling->second.blank ? -1 : spelling->second.id;
}

}  // namespace fernwick

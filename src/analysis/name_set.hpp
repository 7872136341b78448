#pragma once

#include <unordered_set>
#include <vector>

#include "support/text.hpp"

namespace fernwick {

/// Texts, each once, in the order they were first added. Most hold a few, which are searched in place; a
/// long one is indexed, so that adding stays cheap.
class NameSet {
 public:
  /// Whether the text is new.
  bool add(const Text& name) {
    if (index_.empty() && names_.size() < searched_in_place) {
      if (std::ranges::find(names_, name) != names_.end()) return false;
    } else {
      if (index_.empty()) index_.insert(names_.begin(), names_.end());
      if (!index_.insert(name).second) return false;
    }
    names_.push_back(name);
    return true;
  }

  const std::vector<Text>& names() const { return names_; }
  std::size_t size() const { return names_.size(); }
  bool empty() const { return names_.empty(); }

 private:
  static constexpr std::size_t searched_in_place = 8;

  std::vector<Text> names_;
  std::unordered_set<Text> index_;
};

}  // namespace fernwick

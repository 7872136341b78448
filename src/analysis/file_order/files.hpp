#pragma once

#include <unordered_map>
#include <vector>

#include "support/text.hpp"

// The files of a walk, told apart by their name in upper case.
namespace fernwick {

/// Each file gets a small number, its id, on first sight.
class FileNames {
 public:
  /// The file's id, or -1 for a name that is blank, when `blank_is_none` asks for that.
  int id_of(const Text& name, bool blank_is_none = false);
  /// The upper-case name under which the file is tracked.
  const Text& key(int id) const { return keys_[id]; }
  std::size_t size() const { return keys_.size(); }

 private:
  struct Spelling {
    int id;
    bool blank;
  };

  std::unordered_map<std::string, Spelling> spellings_;
  std::unordered_map<std::string, int> ids_;
  std::vector<Text> keys_;
};

}  // namespace fernwick

#pragma once

#include <set>
#include <unordered_map>
#include <vector>

#include "support/text.hpp"

// The files that are open, and those that are closed, at one point of a walk.
namespace fernwick {

/// Files are told apart by their name in upper case. Each gets a small number, its id, on first sight.
class FileStates {
 public:
  enum class State : std::uint8_t { Unseen, Open, Closed };

  /// The file's id, or -1 for a name that is blank, when `blank_is_none` asks for that.
  int id_of(const Text& name, bool blank_is_none = false);
  /// The upper-case name under which the file is tracked.
  const Text& key(int id) const { return keys_[id]; }

  State state(int id) const { return states_[id]; }
  void set(int id, State state);
  /// Forgets every file, open or closed.
  void forget_all();

  /// The open files, by name.
  std::vector<int> open_files() const;

  /// The whole state as numbers in ascending order, to compare one point of a walk with another.
  std::vector<int> snapshot() const;
  void restore(const std::vector<int>& snapshot);

 private:
  struct Spelling {
    int id;
    bool blank;
  };

  std::unordered_map<std::string, Spelling> spellings_;
  std::unordered_map<std::string, int> ids_;
  std::vector<Text> keys_;
  std::vector<State> states_;
  std::set<int> seen_;  ///< The ids of files that are open or closed.
};

}  // namespace fernwick

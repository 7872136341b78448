#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/text.hpp"

// How a program spells values and names, as the tests of the file-order walk compare them.
namespace fernwick {

/// The value that a figurative constant stands for.
std::optional<std::string_view> figurative(std::string_view word);
/// A number in one spelling: its sign, digits without leading zeros, a fraction without trailing ones.
std::optional<std::string> number_of(std::string_view text);
/// A value as a comparison sees it: trailing blanks pad, and digits compare as a number.
std::string settled(std::string_view text);
/// The value of a literal as a comparison sees it; none for anything that is no literal.
std::optional<std::string> literal_value(std::string_view given);
/// Whether an upper-case word is one of the words of a condition that name no data.
bool is_condition_word(std::string_view word);
/// A condition's text in words: a literal is one, and so is an operator such as ">=".
std::vector<std::string> tokens_of(std::string_view text);
/// Those words, one space between each two.
std::string normalized(std::string_view text);

/// A word in upper case, in a buffer of its own where it is short, as names are.
class Upper {
 public:
  explicit Upper(std::string_view word) {
    if (word.size() <= sizeof(buffer_)) {
      std::ranges::transform(word, buffer_, to_upper);
      view_ = {buffer_, word.size()};
    } else {
      long_ = ascii_upper(word);
      view_ = long_;
    }
  }
  std::string_view view() const { return view_; }

 private:
  char buffer_[64];
  std::string long_;
  std::string_view view_;
};

// Lists of ids: sets are sorted.

inline std::vector<int> united(const std::vector<int>& a, const std::vector<int>& b) {
  std::vector<int> out;
  std::ranges::set_union(a, b, std::back_inserter(out));
  return out;
}

inline std::vector<int> common(const std::vector<int>& a, const std::vector<int>& b) {
  std::vector<int> out;
  std::ranges::set_intersection(a, b, std::back_inserter(out));
  return out;
}

inline std::vector<int> without(const std::vector<int>& a, const std::vector<int>& b) {
  std::vector<int> out;
  std::ranges::set_difference(a, b, std::back_inserter(out));
  return out;
}

inline bool has(const std::vector<int>& list, int value) {
  return std::ranges::find(list, value) != list.end();
}

inline void add_unique(std::vector<int>& list, int value) {
  if (!has(list, value)) list.push_back(value);
}

}  // namespace fernwick

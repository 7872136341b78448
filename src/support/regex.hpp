#pragma once

#include "support/text.hpp"

namespace fernwick {

/// A pattern of Python's `re`, to be held in a `static`. Flags go inside the pattern: `(?i)`.
class Regex {
 public:
  explicit Regex(std::string_view pattern)
      : pattern_(keep_forever(imported("re", "compile")(Text(pattern)))) {}

  /// The `re.Match`, or None.
  Any fullmatch(const Text& text) const { return call_method(pattern_, "fullmatch"_t, text); }
  Any search(const Text& text) const { return call_method(pattern_, "search"_t, text); }

  /// The compiled pattern, for its other methods.
  nb::handle pattern() const { return pattern_; }

 private:
  nb::handle pattern_;
};

}  // namespace fernwick

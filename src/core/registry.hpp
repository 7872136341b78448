#pragma once

#include "core/interfaces.hpp"

namespace fernwick {

/// Statement parsers in the order in which they are asked.
class StatementParserRegistry : public Object {
 public:
  void add(const Any& parser);
  /// The first parser that takes the statement at the cursor, or None. Consumes nothing.
  Any find(Cursor& cursor) const;

 private:
  nb::tuple parsers_;
  std::vector<Word> first_words_;  ///< Of each parser; `Word::None` where it has to be asked.

 public:
  static constexpr auto fields = Fields{field("parsers", &StatementParserRegistry::parsers_).read_only()};
};

/// `find_parser` of a registry, be it ours or a caller's.
Any find_parser(const Any& registry, Cursor& cursor);

}  // namespace fernwick

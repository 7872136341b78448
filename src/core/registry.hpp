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
  /// The parsers that a statement starting with the word is offered to, in order: those that start with that
  /// word, and those that have to be asked.
  const std::vector<std::uint32_t>& asked_for(Word word) const;

  nb::tuple parsers_;
  std::vector<Word> first_words_;              ///< Of each parser; `Word::None` where it has to be asked.
  std::vector<const IStatementParser*> ours_;  ///< Each parser that is one of ours, which `parsers_` holds.
  /// `asked_for` each word, once it has been looked up: where in `asked_` it stands, or -1.
  mutable std::vector<std::int32_t> slots_;
  mutable std::vector<std::vector<std::uint32_t>> asked_;

 public:
  static constexpr auto fields = Fields{field("parsers", &StatementParserRegistry::parsers_).read_only()};
};

/// `find_parser` of a registry, be it ours or a caller's.
Any find_parser(const Any& registry, Cursor& cursor);

}  // namespace fernwick

#pragma once

#include "core/interfaces.hpp"
#include "lexer/token.hpp"

namespace fernwick {

/// A read position in a list of tokens.
///
/// Python hands it a `list`, which it shares. `parse_cobol` hands it the lexer's own vector instead, so that
/// no token needs a Python object.
class LexemeCursor : public ILexemeCursor {
 public:
  LexemeCursor(List<Any> list, Any lookahead_size)
      : shared(std::move(list)), length(shared.size()), lookahead(std::move(lookahead_size)) {}
  explicit LexemeCursor(std::vector<Token> tokens) : own(std::move(tokens)), length(own.size()) {}

  List<Any> shared;
  const std::vector<Token> own;
  std::size_t position = 0;
  std::size_t length;  ///< As it was at construction.
  Any lookahead;       ///< Only kept: any distance can be peeked.
  Any context;
  Any registry;  ///< Where the parser of CALL looks for the parsers of its handlers.

  Any peek(std::ptrdiff_t offset) const;
  Any consume();
  bool is_empty() const { return position >= length; }
  /// Where an error found here stands: the next token that is not filler, or the last one when none is left.
  Location place() const;

  static constexpr auto fields = Fields{
      field("_tokens", &LexemeCursor::shared).read_only(), field("_pos", &LexemeCursor::position).read_only(),
      field("_len", &LexemeCursor::length).read_only(),    field("_lookahead_size", &LexemeCursor::lookahead),
      field("_parse_context", &LexemeCursor::context),     field("_registry", &LexemeCursor::registry)};
};

}  // namespace fernwick

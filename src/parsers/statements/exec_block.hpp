#pragma once

#include "parsers/statements/reader.hpp"

namespace fernwick {

/// What stands between EXEC with its language and END-EXEC, commas included.
class ExecBlock {
 public:
  /// Consumes the block up to its END-EXEC. One that has none ends with its sentence, and is reported.
  explicit ExecBlock(Reader& in);

  Location location;

  std::size_t size() const { return tokens_.size(); }
  /// Outside the block, a token that is false.
  const Token& operator[](std::size_t index) const {
    return index < size() ? *tokens_[index] : Cursor::no_token();
  }

  /// Whether that token is a word that is spelt like one of these, in any letter case.
  bool is(std::size_t index, auto... spellings) const {
    const Token& token = (*this)[index];
    return !token.is_string() && (equals_ignoring_case(token.value, spellings) || ...);
  }
  bool is_word(std::size_t index) const;

  /// The index of the parenthesis that closes the one at `opening`; `size()` when none does.
  std::size_t closing(std::size_t opening) const;
  /// The tokens from `first` up to `last`, as written, on one line.
  Text text(std::size_t first, std::size_t last) const;

 private:
  std::vector<const Token*> tokens_;
};

/// Whether the EXEC at the cursor is followed by one of these words.
template <Word... languages>
bool at_exec(Cursor& cursor) {
  return cursor.peek_past_filler(1).is(languages...);
}

/// Reads an EXEC SQL block, in whichever division.
Ref<ASTNode> parse_exec_sql(Reader& in);

}  // namespace fernwick

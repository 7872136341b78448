/*
 * Collects the tokens of an EXEC block and answers questions about them by index. The constructor
 * looks ahead for the end of the block before it consumes anything; the other methods work on the
 * kept tokens and leave the cursor alone.
 */
#include "parsers/statements/exec_block.hpp"

namespace fernwick {
namespace {

// A block whose END-EXEC is lost, to the right of column 72 say, must leave the divisions and sections alone.
bool at_header(Cursor& cursor, std::ptrdiff_t offset) {
  const Token& token = cursor.peek(offset);
  if (token.type == TokenType::DivisionName) return true;
  // A section counts only with its name in area A and then SECTION and a period, as in `MAIN
  // SECTION.`
  if (!token.in_area_a) return false;
  std::ptrdiff_t next = offset + 1;
  while (cursor.peek(next).is_filler()) ++next;
  if (!cursor.peek(next).is(Word::Section)) return false;
  do {
    ++next;
  } while (cursor.peek(next).is_filler());
  return cursor.peek(next).is(Word::Period);
}

}  // namespace

ExecBlock::ExecBlock(Reader& in) : location(in.take().location) {
  in.take();
  Cursor& cursor = in.cursor;
  std::ptrdiff_t length = 0;
  while (cursor.peek(length) && !cursor.peek(length).is(Word::EndExec, Word::Exec) &&
         !at_header(cursor, length))
    ++length;

  const bool is_closed = cursor.peek(length).is(Word::EndExec);
  for (; length > 0; --length) {
    check_interrupt();
    // Without an END-EXEC, the first period before a blank ends the block and is left unread. The
    // one in `A.B` does not.
    if (!is_closed && cursor.peek().is(Word::Period) && cursor.peek(1).follows_blank) break;
    if (const Token& token = cursor.consume(); !token.is_filler()) tokens_.push_back(&token);
  }
  if (in.accept(Word::EndExec)) return;
  std::string_view message = "EXEC block requires END-EXEC terminator";
  if (at_header(cursor, 0)) {
    in.report(concat(message, ": the block that begins at line ", location.line(), " ends before ",
                     describe(cursor.peek()), at_line(cursor.peek())),
              location);
  } else {
    in.report(message, location);
  }
}

bool ExecBlock::is_word(std::size_t index) const {
  const Token& token = (*this)[index];
  return !token.is_string() && !token.is_number() && !token.value.empty() &&
         role_of(token.word) != Role::Symbol && token.type != TokenType::Operator;
}

std::size_t ExecBlock::closing(std::size_t opening) const {
  // For `( A ( B ) C )` with opening 0, the depth returns to 0 at index 6.
  std::size_t index = opening;
  for (int depth = 0; index < size(); ++index) {
    depth += tokens_[index]->is(Word::LeftParen) - tokens_[index]->is(Word::RightParen);
    if (depth == 0) break;
  }
  return index;
}

Text ExecBlock::text(std::size_t first, std::size_t last) const {
  std::string text;
  // The bound is cut to size(), so a result of closing() that found nothing can be passed as last.
  for (std::size_t i = first; i < std::min(last, size()); ++i) append_as_written(text, *tokens_[i]);
  return Text(text);
}

}  // namespace fernwick

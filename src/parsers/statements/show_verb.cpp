/*
 * Parses DISPLAY and binds the parser to Python. One loop takes operands and the UPON, AT and NO
 * ADVANCING phrases in whatever order they come, until a period, END-DISPLAY or a token that fits
 * none of them. Operands that are names go through a second pass over the consumed tokens, which
 * rebuilds their subscripts.
 */
#include "models/statements/data.hpp"
#include "parsers/statements/verb_parser.hpp"

namespace fernwick {
namespace {

using enum Word;

// The parentheses of the operand just read, with a blank between two tokens but none beside a parenthesis.
std::string subscript_text(const Cursor& cursor, std::size_t start) {
  std::string text;
  int depth = 0;
  for (std::size_t i = start; i < cursor.mark(); ++i) {
    const Token& token = cursor.consumed(i);
    // Name and qualifiers lie outside the parentheses and are skipped, so `T OF R (I J)` gives `(I
    // J)`.
    if (depth == 0 && !token.is(LeftParen)) continue;
    depth += token.is(LeftParen) - token.is(RightParen);
    if (!token.is(LeftParen, RightParen) && !cursor.consumed(i - 1).is(LeftParen)) text += ' ';
    text += token.is_string() ? concat('"', token.value, '"') : concat(token.value);
  }
  return text;
}

Text read_item(Reader& in) {
  const std::size_t start = in.mark();
  const Operand item = in.operand();
  if (item.kind != Operand::Name || item.written == item.bare) return item.written;
  // Qualifiers are dropped but subscripts kept: `T OF R (I J)` becomes `T(I J)`.
  return Text(concat(item.bare, subscript_text(in.cursor, start)));
}

// AT llcc | AT [LINE integer] [COLUMN integer]
void read_position(Reader& in, DisplayStatement& display) {
  if (all_digits(in.peek().value)) {
    if (const auto both = in.accept_integer()) return display.set_position(*both / 100, *both % 100);
  }
  std::optional<std::int64_t> line, column;
  // Two rounds allow LINE and COLUMN in either order. A word without an integer leaves its
  // coordinate unset.
  for (int phrase = 0; phrase < 2 && in.at(Line, Column); ++phrase) {
    auto& coordinate = in.take().is(Line) ? line : column;
    if (const auto number = in.accept_integer()) coordinate = number;
  }
  if (line || column) display.set_position(line, column);
}

// DISPLAY operand... [UPON device] [AT position] [[WITH] NO ADVANCING] [END-DISPLAY]
Ref<ASTNode> parse_display(Reader& in) {
  auto display = in.begin<DisplayStatement>();
  while (!in.accept(Period, EndDisplay)) {
    if (in.accept(Upon)) {
      if (const OptText device = in.required_operand("UPON"); !device.is_none())
        display->output_device = device;
    } else if (in.peek_phrase().handler == Handler::None && in.accept(At)) {
      // The phrase test before this keeps AT END of an enclosing statement from being read as a
      // position.
      read_position(in, *display);
    } else if (in.at(With, No)) {
      in.skip(With);
      if (!in.accept(No) || !in.accept(Advancing)) break;
      display->no_advancing = true;
    } else if (in.more_operands()) {
      display->append_operand(display->display_items, read_item(in));
    } else {
      break;
    }
  }
  return display;
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_statements_show_verb, module) {
  module.doc() = "The parser of DISPLAY.";
  import_for_parsers({"fernwick.models.statements.data"});
  bind_tolerant_parser<Word::Display, parse_display>(module, "DisplayStatementParser",
                                                     "Parser for DISPLAY statements.");
}

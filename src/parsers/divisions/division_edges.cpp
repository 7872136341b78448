/*
 * Tells by lookahead alone whether a paragraph, a section or a verb begins, and offers the same
 * tests to Python. A header is known by its shape, a name followed by a period or SECTION; the
 * name itself is not looked up anywhere.
 */
#include "parsers/divisions/division_edges.hpp"

namespace fernwick {
namespace {

// Offsets from 10 on are not examined, so a header behind a longer run of blank lines and comments
// is not recognised.
constexpr int lookahead = 10;

bool is_procedure_name(const Token& token) {
  // A verb with a period behind it has the same shape as a paragraph header, so verbs are turned
  // down.
  if (token.value.empty() || is_verb(token.word)) return false;
  // A procedure name may consist of digits alone: `100` passes, `1.5` does not.
  return token.type == TokenType::Identifier || (token.is_number() && all_digits(token.value));
}

bool ends_header(const Token& token) { return token.is(Word::Period, Word::Section); }
bool is_layout(const Token& token) {
  return token.type == TokenType::Whitespace || token.type == TokenType::Newline;
}

}  // namespace

bool is_paragraph_or_section_start(Cursor& cursor) {
  if (!cursor.peek().is(Word::Period)) return is_procedure_name(cursor.peek()) && ends_header(cursor.peek(1));

  int offset = 1;
  while (offset < lookahead &&
         (is_layout(cursor.peek(offset)) || cursor.peek(offset).type == TokenType::Comment))
    ++offset;
  if (offset == lookahead || !is_procedure_name(cursor.peek(offset))) return false;
  do {
    ++offset;
  } while (offset < lookahead && is_layout(cursor.peek(offset)));
  // After a period, a name at the very end of the input also counts as a header. The branch
  // without a leading period does not allow that.
  return offset < lookahead && (!cursor.peek(offset) || ends_header(cursor.peek(offset)));
}

bool is_section_marker(Cursor& cursor) {
  return cursor.peek() && (cursor.peek(1).is(Word::Section) || cursor.peek(2).is(Word::Section));
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_divisions_division_edges, module) {
  module.doc() = "Where paragraphs, sections and statements begin. Nothing here moves the cursor.";
  import_modules({"fernwick.lexer", "fernwick.core.interfaces"});
  module
      .def(
          "is_paragraph_or_section_start",
          [](nb::handle cursor) { return is_paragraph_or_section_start(*Cursor(cursor)); }, "lexeme_cursor"_a,
          "Whether the cursor stands at the header of a paragraph or section, or at the period just before "
          "one.")
      .def(
          "is_section_marker", [](nb::handle cursor) { return is_section_marker(*Cursor(cursor)); },
          "lexeme_cursor"_a, "Whether SECTION is one of the two tokens after the next.")
      .def(
          "is_statement_keyword", [](const Text& word) { return is_verb(find_word(word)); }, "word"_a,
          "Whether the word, in any letter case, is a verb.");
}

/*
 * Reads the program's name and attributes into the metadata of the division node, then adds one
 * paragraph node for each of the descriptive entries, such as AUTHOR. Errors in PROGRAM-ID are
 * recorded on the host instead of ending the parse, so the entries behind it are still read.
 */
#include "parsers/divisions/base.hpp"

namespace fernwick {
namespace {

using enum Word;

bool at_paragraph(Reader& in) {
  return in.at(Author, Installation, DateWritten, DateCompiled, Security, Remarks);
}

// PROGRAM-ID [.] {name | literal} [[IS] {COMMON | INITIAL | RECURSIVE}... [PROGRAM]] [.]
void read_program_id(Reader& in, CobolDivision& division) {
  in.skip(ProgramId, Period);
  // A paragraph name counts as the next paragraph only in Area A. Elsewhere, as in `PROGRAM-ID.
  // SECURITY.`, it is taken as the program's name.
  const Token& name = in.peek();
  if (!name || is_division_end(in.cursor) || role_of(name.word) == Role::Symbol ||
      (at_paragraph(in) && name.in_area_a)) {
    in.fail("the name of the program");
  }
  division.metadata.set("program_id"_t, in.take().text());
  in.skip(Is);
  // The attributes may come in any order, and a repeated one just sets the same key again.
  while (in.at(Common, Initial, Recursive)) {
    const Word attribute = in.take().word;
    division.metadata.set(attribute == Common    ? "is_common"_t
                          : attribute == Initial ? "is_initial"_t
                                                 : "is_recursive"_t,
                          true);
  }
  in.skip(Program);
}

}  // namespace

// PROGRAM-ID alone is enough, so a program without the division header is still recognized. ID and
// IDENTIFICATION count only with DIVISION behind them.
bool IdentificationDivisionParser::can_parse(Cursor& cursor) const {
  const Token& first = cursor.peek_past_filler();
  return first.is(ProgramId) || (first.is(Identification, Id) && cursor.peek_past_filler(1).is(Division));
}

// {IDENTIFICATION | ID} DIVISION . program-id {{AUTHOR | INSTALLATION | ...} . comment}...
Ref<ASTNode> IdentificationDivisionParser::parse(Cursor& cursor) {
  Reader header(cursor);
  const auto division = begin(header);
  while (header.accept(Period)) continue;

  if (!header.at(ProgramId)) {
    // Recorded, not raised: the loop below still has paragraphs to read.
    host->errors.append(header.error_for("PROGRAM-ID"));
  } else if (const Any error = error_of([&] { read_program_id(header, *division); }); !error.is_none()) {
    host->add_error(error);
  }
  read_entries(cursor, [&](Reader& in) {
    if (!at_paragraph(in)) in.fail("a paragraph of the IDENTIFICATION DIVISION");
    // Its text is a comment, which the lexer has left out.
    const Token& name = in.take();
    division->add_paragraph(make<CobolParagraph>(name.text().upper(), name.location));
  });
  return division;
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_divisions_identification, module) {
  module.doc() = "The parser of the IDENTIFICATION DIVISION.";
  bind_division_parser<IdentificationDivisionParser>(module, "IdentificationDivisionParser",
                                                     "Parser for the IDENTIFICATION DIVISION.");
}

/*
 * Turns the ENVIRONMENT DIVISION into a tree of sections, paragraphs and SELECT statements. One
 * callback handles each entry and decides by lookahead whether it is a section, a paragraph or a
 * file; the section and paragraph last opened are kept between entries and receive what follows.
 * File, mnemonic and condition names are declared on the host along the way. SELECT entries are
 * broken down clause by clause, while paragraphs other than FILE-CONTROL keep their clauses as
 * text.
 */
#include "models/statements/misc.hpp"
#include "parsers/divisions/base.hpp"

namespace fernwick {
namespace {

using enum Word;

bool at_paragraph(Reader& in) {
  return in.at(SourceComputer, ObjectComputer, SpecialNames, Repository, FileControl, IOControl);
}
bool at_section(Reader& in) { return in.at(Configuration, InputOutput) && in.ahead(1).is(Section); }
// Ends the clause loops as a period would, so that an entry without its period does not swallow
// the one after it.
bool at_next_entry(Reader& in) {
  return at_paragraph(in) || at_section(in) || in.at(Select) || is_division_end(in.cursor);
}

// [KEY] [IS] data-name
Text read_key(Reader& in) {
  in.skip(Key, Is);
  return in.data_name();
}

// Gives false with nothing consumed when no organization stands here, so that the caller can go on
// to try other clauses.
bool read_organization(Reader& in, SelectStatement& select) {
  // Without the word ORGANIZATION, RELATIVE is ambiguous. `RELATIVE KEY IS REL-NO` and `RELATIVE
  // REL-NO` are left for the key clause; before anything else, or after ORGANIZATION, RELATIVE is
  // the organization.
  const bool is_announced = in.accept(Organization);
  if (is_announced) in.skip(Is);
  if (in.accept_phrase(Line, Sequential)) {
    select.organization = "LINE SEQUENTIAL"_t;
  } else if (in.at(Sequential, Indexed) ||
             (in.at(Relative) &&
              (is_announced || !(in.ahead(1).is(Key, Is) || in.ahead(1).type == TokenType::Identifier)))) {
    select.organization = in.take().text().upper();
  } else if (is_announced) {
    in.fail("SEQUENTIAL, INDEXED or RELATIVE");
  } else {
    return false;
  }
  return true;
}

// The clauses that say nothing an analysis asks for.
bool pass_over_clause(Reader& in) {
  if (in.accept(Reserve)) {
    // `RESERVE NO ALTERNATE AREA` has no count to read, whereas `RESERVE 2 AREAS` has.
    if (!in.accept(No)) in.operand();
    in.skip(Alternate, Area, Areas);
  } else if (in.accept(Padding, Password) || in.accept_phrase(Record, Delimiter)) {
    in.skip(Character, Is);
    in.operand();
  } else {
    return false;
  }
  return true;
}

void read_select_clause(Reader& in, SelectStatement& select) {
  // PASSWORD can pass for a name but starts a clause of its own, so it must not be taken as a
  // further name of the clause before it.
  const auto at_name = [&] { return (in.at_name() && !in.at(Password)) || in.peek().is_string(); };
  if (in.accept(Assign)) {
    in.skip(To, Using, Dynamic, External);
    // Only the first target is kept; the names and literals after it are read and dropped.
    select.assign_to = in.operand().bare;
    while (at_name()) in.take();
  } else if (in.accept(Access)) {
    in.skip(Mode, Is);
    if (!in.at(Sequential, Random, Dynamic)) in.fail("SEQUENTIAL, RANDOM or DYNAMIC");
    select.access_mode = in.take().text().upper();
  } else if (read_organization(in, select) || pass_over_clause(in)) {
    // Both calls have to come before the branches below. Otherwise RECORD DELIMITER would be read
    // as a record key, and a bare RELATIVE organization as a relative key.
    return;
  } else if (in.accept(Record)) {
    select.record_key = read_key(in);
  } else if (in.accept(Relative)) {
    select.relative_key = read_key(in);
  } else if (in.accept(Alternate)) {
    in.skip(Record);
    select.alternate_keys.append(read_key(in));
  } else if (in.accept(Status) || in.accept_phrase(File, Status)) {
    in.skip(Is);
    select.file_status = in.data_name();
    if (at_name()) in.data_name();  // The VSAM return codes.
  } else if (!in.accept(Duplicates) && !in.accept_phrase(With, Duplicates)) {
    in.fail("a clause of the SELECT entry");
  }
}

// The clauses of the other paragraphs are kept as text. SPECIAL-NAMES also declares mnemonics, classes and,
// after ON and OFF, the conditions of switches.
Text read_clauses(Reader& in, ParserHost& host, bool declares_names) {
  const std::size_t start = in.mark();
  for (bool names_condition = false; in.peek() && !at_next_entry(in);) {
    const Token& token = in.take();
    if (declares_names && token.type == TokenType::Identifier)
      host.declare(token.text(), names_condition ? NameKind::Condition : NameKind::Mnemonic);
    // In `ON STATUS IS SW-ON`, ON sets the flag, STATUS and IS keep it, and SW-ON is declared as a
    // condition. Any other token clears it, so the next identifier is a mnemonic again.
    names_condition = token.is(On, Off) || (names_condition && token.is(Status, Is));
  }
  return in.written_since(start);
}

}  // namespace

// ENVIRONMENT DIVISION . {section | paragraph . clause... | SELECT [OPTIONAL] file clause... .}...
Ref<ASTNode> EnvironmentDivisionParser::parse(Cursor& cursor) {
  Reader header(cursor);
  const auto division = begin(header);
  require_period(header);

  // Null until the first section header; paragraphs met before that hang directly on the division.
  Ref<CobolSection> section;
  Ref<CobolParagraph> paragraph;
  const auto begin_paragraph = [&](const Text& name, const Location& at) {
    paragraph = make<CobolParagraph>(name, at);
    section ? section->add_paragraph(paragraph) : division->add_paragraph(paragraph);
  };

  read_entries(cursor, [&](Reader& in) {
    const Token& first = in.peek();
    if (at_section(in)) {
      section = begin_section(in, *division, first.text().upper());
    } else if (at_paragraph(in)) {
      begin_paragraph(in.take().text().upper(), first.location);
      require_period(in);
      if (!first.is(FileControl))
        paragraph->metadata.set("text"_t, read_clauses(in, *host, first.is(SpecialNames)));
    } else if (in.at(Select)) {
      // A SELECT outside FILE-CONTROL gets a paragraph of that name, placed where the SELECT
      // stands.
      if (!paragraph || paragraph->paragraph_name != "FILE-CONTROL")
        begin_paragraph("FILE-CONTROL"_t, first.location);
      const auto select = in.begin<SelectStatement>();
      select->is_optional = in.accept(Optional);
      select->set_operand(select->file_name, in.data_name());
      host->declare(select->file_name, NameKind::File);
      // Added before its clauses are read, so that a clause that fails does not cost the tree the
      // file.
      paragraph->add_statement(select);
      while (!in.at(Period) && !at_next_entry(in)) read_select_clause(in, *select);
      require_period(in);
    } else {
      in.fail("a section, a paragraph or a SELECT entry");
    }
  });
  return division;
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_divisions_environment, module) {
  module.doc() = "The parser of the ENVIRONMENT DIVISION.";
  import_modules({"fernwick.models.statements.misc"});
  bind_division_parser<EnvironmentDivisionParser>(module, "EnvironmentDivisionParser",
                                                  "Parser for the ENVIRONMENT DIVISION.");
}

/*
 * Holds what the division parsers have in common: the division header, a section header, the
 * closing period and the loop over entries. `begin` and `begin_section` also write the current
 * division and section into the host, and `begin` clears the section, so it has to run first. A
 * failed entry becomes an error in the host, and reading goes on.
 */
#include "parsers/divisions/base.hpp"

namespace fernwick {

bool DivisionParser::can_parse(Cursor& cursor) const {
  return cursor.peek_past_filler().is(name()) && cursor.peek_past_filler(1).is(Word::Division);
}

Ref<CobolDivision> DivisionParser::begin(Reader& in) {
  const Text division_name(text_of(name()));
  auto division = make<CobolDivision>(division_name, in.peek().location);
  // If DIVISION is not the second word, nothing is consumed, but the node is still made and the
  // host still updated.
  if (in.ahead(1).is(Word::Division)) {
    in.take();
    in.take();
  }
  host->current_division = division_name;
  host->current_section = {};
  return division;
}

Ref<CobolSection> DivisionParser::begin_section(Reader& in, CobolDivision& division,
                                                const Text& section_name) {
  const Token& header = in.take();
  auto section = make<CobolSection>(section_name, header.location);
  in.expect(Word::Section);
  if (const auto priority = in.accept_integer()) section->metadata.set("priority"_t, priority);
  require_period(in);
  host->current_section = section_name;

  if (division.sections_by_name.contains(section_name)) {
    // Under its own name it would hide the earlier section, and all that stands in it, from every analysis.
    host->add_warning(
        Text(concat("Section ", describe(header), at_line(header), " has the name of an earlier section")));
    // The suffix is the number of children counted after `attach`. The plain name keeps pointing
    // to the first section.
    attach(division, section);
    division.sections_by_name.set(Text(concat(section_name, '#', division.children.size())), section);
  } else {
    division.add_section(section);
  }
  return section;
}

void DivisionParser::require_period(Reader& in) {
  if (!in.accept(Word::Period)) host->errors.append(in.error_for("a period"));
}

void DivisionParser::read_entries(Cursor& cursor, const std::function<void(Reader&)>& read) {
  Reader in(cursor);
  // A `read` that returns normally must have consumed something, or this loop would meet the same
  // token again.
  while (in.peek() && !is_division_end(cursor)) {
    check_interrupt();
    if (in.accept(Word::Period)) continue;
    if (const Any error = error_of([&] { read(in); }); !error.is_none()) {
      // The skipping below also stops at the division's end, so an entry without a period cannot
      // swallow the next division.
      host->add_error(error);
      while (in.peek() && !is_division_end(cursor) && !in.accept(Word::Period)) in.take();
    }
  }
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_divisions_base, module) {
  module.doc() = "What the parsers of the four divisions share.";
  import_modules(
      {"fernwick.core.host", "fernwick.core.interfaces", "fernwick.lexer", "fernwick.models.program"});
  bind_class<DivisionParser, IDivisionParser>(module, "DivisionParser",
                                              "A division parser that reports to a `ParserHost`.");
}

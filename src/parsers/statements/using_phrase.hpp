#pragma once

#include "parsers/statements/reader.hpp"

namespace fernwick {

/// Whether the paragraph name that a missing period has exposed is next. The parsers of CALL, INVOKE and
/// INITIALIZE take it for an operand, except under our own host, which must not lose a paragraph.
inline bool own_host_sees_header(Reader& in) {
  return in.peek().in_area_a && own_host(in.cursor) && in.at_lost_header();
}

/// {[BY] [REFERENCE | CONTENT | VALUE] {operand | OMITTED}...}...
/// Calls `add(name, mode)` for each argument. A mode holds until the next one. A literal keeps its quotes,
/// which tell 'ABC' from the data item ABC.
void read_using_phrase(Reader& in, auto add) {
  Text mode = "REFERENCE"_t;
  while (true) {
    if (in.at(Word::Reference, Word::Content, Word::Value)) {
      mode = in.take().text().upper();
    } else if (in.at(Word::Omitted)) {
      add(in.take().value.or_else("OMITTED"_t), mode);
    } else if (in.at_operand() && !in.at(Word::Returning, Word::Giving) && !own_host_sees_header(in)) {
      const Operand argument = in.operand();
      add(argument.kind == Operand::Literal ? argument.written : argument.bare, mode);
    } else if (!in.accept(Word::By)) {
      return;
    }
  }
}

}  // namespace fernwick

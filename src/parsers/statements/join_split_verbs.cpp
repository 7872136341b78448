/*
 * Parses STRING and UNSTRING through one shared loop, read_phrases, which handles the pointer, the
 * overflow handlers and the terminator. Each verb passes in a callback for its own phrases, which
 * fills the same node and returns false when it recognises nothing. The source of UNSTRING is read
 * before the loop starts, since it comes ahead of the phrases.
 */
#include "models/statements/data.hpp"
#include "parsers/statements/verb_parser.hpp"

namespace fernwick {
namespace {

using enum Word;

// Keeps what the field already holds when no operand was read, so an incomplete phrase does not
// wipe out an earlier one.
void store(OptText& field, const OptText& text) {
  if (!text.is_none()) field = text;
}

// The phrases of STRING and UNSTRING come in any order. `read_own` reads one that is the verb's own and says
// whether there was one; the rest are the same for both:
//     [[WITH] POINTER identifier] [[ON] OVERFLOW statements] [NOT [ON] OVERFLOW statements] [terminator]
template <class T>
Ref<ASTNode> read_phrases(Reader& in, const Ref<T>& statement, Word terminator, auto read_own) {
  // The handlers are tried at the start of each round, and the loop ends once they are found or
  // the statement is over.
  while (!in.handlers(*statement, Handler::Overflow, terminator, statement->on_overflow,
                      statement->not_on_overflow)) {
    if (in.at_end_of_statement()) break;
    if (in.accept(Pointer) || in.accept_phrase(With, Pointer)) {
      store(statement->pointer_variable, in.any_operand());
    } else if (!read_own()) {
      // Dropping the unrecognised token moves the cursor on; without it the loop would meet the
      // same token again for ever.
      in.drop();
    }
  }
  return in.end(statement, terminator);
}

// STRING {operand... DELIMITED [BY] {operand | SIZE}}... INTO identifier ...
Ref<ASTNode> parse_string(Reader& in) {
  auto string = in.begin<StringStatement>();
  return read_phrases(in, string, EndString, [&] {
    // The keywords are tested before the general operand, which comes last as the catch-all. In
    // STRING A B DELIMITED BY ',' INTO C, A and B become operands, ',' a delimiter and C the
    // target.
    if (in.accept(Delimited)) {
      in.skip(By);
      if (const OptText delimiter = in.any_value(); !delimiter.is_none())
        string->delimiters.append(delimiter);
    } else if (in.accept(Into)) {
      store(string->into_target, in.required_operand("INTO"));
    } else if (in.at_operand()) {
      string->add_operand(kept_text(in.operand()));
    } else {
      return false;
    }
    return true;
  });
}

// [BY] [ALL] operand {OR [ALL] operand}...
void read_delimiters(Reader& in, UnstringStatement& unstring) {
  in.skip(By);
  do {
    // ALL is passed over and leaves no mark in the node: ALL ',' OR ';' gives the two delimiters
    // ',' and ';'.
    in.skip(All);
    if (const OptText delimiter = in.any_value(); !delimiter.is_none()) unstring.delimiters.append(delimiter);
  } while (in.accept(Or));
}

// {identifier [DELIMITER [IN] identifier] [COUNT [IN] identifier]}...
void read_receivers(Reader& in, UnstringStatement& unstring) {
  // A receiver waits here until the next one or the end of the list, because its DELIMITER and
  // COUNT come after it. For A DELIMITER IN D COUNT IN N B, reaching B hands over (A, D, N) and
  // clears the last two, and the end hands over B with neither.
  OptText receiver, delimiter, count;
  const auto hand_over = [&] {
    if (!receiver.is_none())
      unstring.add_into_target(receiver, std::exchange(delimiter, {}), std::exchange(count, {}));
  };
  while (true) {
    if (in.at(Delimiter, Count)) {
      OptText& field = in.take().is(Delimiter) ? delimiter : count;
      in.skip(In);
      store(field, in.any_operand());
    } else if (in.peek().is_string() || (in.at_name() && !looks_like_paragraph_boundary(in.cursor))) {
      // Must come before the assignment, which would otherwise overwrite the receiver still
      // waiting.
      hand_over();
      receiver = kept_text(in.operand());
    } else {
      return hand_over();
    }
  }
}

// UNSTRING identifier [DELIMITED delimiters] INTO receivers [TALLYING [IN] identifier] ...
Ref<ASTNode> parse_unstring(Reader& in) {
  auto unstring = in.begin<UnstringStatement>();
  unstring->set_operand(unstring->source, in.any_value());
  return read_phrases(in, unstring, EndUnstring, [&] {
    if (in.accept(Delimited)) {
      read_delimiters(in, *unstring);
    } else if (in.accept(Into)) {
      read_receivers(in, *unstring);
    } else if (in.accept(Tallying)) {
      in.skip(In);
      store(unstring->tallying_variable, in.any_operand());
    } else {
      return false;
    }
    return true;
  });
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_statements_join_split_verbs, module) {
  module.doc() = "The parsers of STRING and UNSTRING.";
  import_for_parsers({"fernwick.models.statements.data"});
  bind_tolerant_parser<Word::String, parse_string>(
      module, "StringStatementParser",
      "Parser for STRING statements.\n\n"
      "STRING source-1 [DELIMITED BY delim-1] ...\n"
      "    INTO target [WITH POINTER pointer-var]\n"
      "    [ON OVERFLOW statements] [NOT ON OVERFLOW statements] [END-STRING]");
  bind_tolerant_parser<Word::Unstring, parse_unstring>(
      module, "UnstringStatementParser",
      "Parser for UNSTRING statements.\n\n"
      "UNSTRING source [DELIMITED BY [ALL] delim-1 [OR [ALL] delim-2] ...]\n"
      "    INTO target-1 [DELIMITER IN d1] [COUNT IN c1] ...\n"
      "    [WITH POINTER pointer-var] [TALLYING IN tally-var]\n"
      "    [ON OVERFLOW statements] [NOT ON OVERFLOW statements] [END-UNSTRING]");
}

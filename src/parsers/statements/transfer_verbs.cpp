/*
 * Parses the statements that transfer control, from PERFORM and GO TO to EXIT, ENTRY and USE. Each
 * parser begins a node, fills it from the reader and ends it. PERFORM is the largest:
 * parse_perform decides between the inline and the procedure form, read_loop reads the loop phrase
 * for both, and read_dimension and read_until read its parts.
 */
#include "models/statements/call.hpp"
#include "models/statements/control.hpp"
#include "models/statements/misc.hpp"
#include "parsers/statements/expressions.hpp"
#include "parsers/statements/using_phrase.hpp"
#include "parsers/statements/verb_parser.hpp"

namespace fernwick {
namespace {

using enum Word;

// UNTIL {condition | EXIT}
Ref<ASTNode> read_until(Reader& in) {
  in.expect(Until);
  // The mark comes before EXIT, so the text of UNTIL EXIT is kept although it has no condition
  // tree.
  const std::size_t start = in.mark();
  const Location at = in.peek().location;
  const Ref<CobolExpression> condition = in.accept(Exit) ? nullptr : read_condition(in);
  auto phrase = make<CobolExpression>(at, OptText(), List<Any>{in.written_since(start)});
  if (condition) phrase->set_condition_tree(condition);
  return phrase;
}

// {VARYING | AFTER} identifier FROM operand [BY operand] UNTIL condition
void read_dimension(Reader& in, PerformStatement& perform) {
  // The caller must have seen VARYING or AFTER, as this word is taken unchecked. VARYING sets the
  // main clause, and each AFTER adds one below it.
  const bool is_first = in.take().is(Varying);
  const auto read_value = [&] {
    const std::size_t start = in.mark();
    read_expression(in);
    return in.written_since(start);
  };
  const Text variable = in.identifier().written;
  in.expect(From);
  // The two values are read from left to right, as they are written. Without BY the step is the
  // text "1".
  const Text from = read_value(), by = in.accept(By) ? read_value() : "1"_t;
  const Ref<ASTNode> until = read_until(in);
  is_first ? perform.set_varying_clause(variable, from, by, until)
           : perform.add_after_clause(variable, from, by, until);
}

// operand TIMES | [[WITH] TEST {BEFORE | AFTER}] {UNTIL condition | dimension...}
void read_loop(Reader& in, PerformStatement& perform) {
  // A loop phrase is optional: when neither a count, TEST, UNTIL nor VARYING stands here, nothing
  // is taken or set.
  if (in.at_operand() && !in.at_lost_header()) {
    const auto count = in.accept_integer();
    // A plain integer is stored as a number, and any other count as its written text.
    perform.set_times_clause(count ? Any(count) : Any(in.operand().written));
    // Nothing of the loop may follow TIMES, so the TEST and UNTIL phrases below are not tried.
    return in.expect(Times);
  }
  if (in.accept(Test) || in.accept_phrase(With, Test)) {
    if (!in.at(Before, After)) in.fail("BEFORE or AFTER");
    perform.set_test_timing(in.take().text());
  }
  if (in.at(Until)) {
    perform.set_until_clause(read_until(in));
  } else if (in.at(Varying)) {
    perform.mark_varying();
    // The first turn reads VARYING and each further one an AFTER, from the outer loop inwards.
    do {
      read_dimension(in, perform);
    } while (in.at(After));
  }
}

// In `PERFORM A OF B TIMES` and `PERFORM A (I) TIMES` the name is a count; in `PERFORM A B TIMES`, a
// procedure.
bool at_count(Reader& in) {
  // Looks ahead without taking anything. In A OF B TIMES, distance 1 is OF, so it moves on to 3
  // and finds TIMES. In A B TIMES, distance 1 is B, and the answer is no. The limit bounds a long
  // chain of qualifiers.
  int distance = 1;
  while (in.ahead(distance).is(Of, In) && distance < limits::nesting) distance += 2;
  return in.ahead(distance).is(Times, LeftParen);
}

// PERFORM procedure [THRU procedure] [loop]
// PERFORM [loop] statements END-PERFORM
Ref<ASTNode> parse_perform(Reader& in) {
  auto perform = in.begin<PerformStatement>();
  // Must be settled before anything is read, since both tests look at the token after PERFORM.
  const bool is_inline = !in.at_procedure_name() || at_count(in);
  // Only the header is read under recovery, so after an error in it the inline statements are
  // still read below.
  in.recovering([&] {
    if (!is_inline) {
      perform->set_target_paragraph(in.procedure_name(*perform));
      if (in.accept(Thru, Through))
        perform->set_operand(perform->thru_paragraph, in.procedure_name(*perform));
    }
    read_loop(in, *perform);
  });
  if (!is_inline) return in.end(perform);

  // The inline statements become children of the PERFORM here, before the check for its
  // terminator.
  perform->inline_statements = in.scope_body();
  attach_all(*perform, perform->inline_statements);
  // A missing END-PERFORM is reported at the PERFORM, which is still returned with its statements.
  if (!in.at(EndPerform) && !in.is_closed())
    in.report("Inline PERFORM requires END-PERFORM terminator", perform->location);
  return in.end(perform, EndPerform);
}

// GO [TO] [procedure... [DEPENDING [ON] identifier]]
Ref<ASTNode> parse_go(Reader& in) {
  auto go = in.begin<GoStatement>();
  in.skip(To);
  // The procedure is optional: a bare GO TO gives a node without a target.
  if (in.at_procedure_name()) go->set_target_paragraph(in.procedure_name(*go));
  while (in.more_procedure_names()) go->add_target_paragraph(in.procedure_name(*go));
  if (in.accept(Depending)) {
    in.skip(On);
    go->set_operand(go->depending_on_variable, in.data_name());
  } else if (go->target_paragraphs.size() > 1) {
    // This is reported and not raised, so the node keeps all its targets.
    in.report("GO TO with several targets requires DEPENDING ON", go->location);
  }
  return in.end(go);
}

// ALTER {procedure TO [PROCEED TO] procedure}...
Ref<ASTNode> parse_alter(Reader& in) {
  auto alter = in.begin<AlterStatement>();
  do {
    const Text paragraph = in.procedure_name(*alter);
    in.expect(To);
    // In ALTER A TO PROCEED TO B the first TO is already taken, and this passes over the optional
    // words. The pair stored is A and B.
    in.accept_phrase(Proceed, To);
    const Text target = in.procedure_name(*alter);
    alter->alterations.append({{"paragraph"_t, paragraph}, {"target"_t, target}});
    alter->operands.extend(std::array{paragraph, target});
  } while (in.more_procedure_names());
  return in.end(alter);
}

// EXIT [PROGRAM | METHOD | FUNCTION | SECTION | PARAGRAPH | PERFORM [CYCLE]]
Ref<ASTNode> parse_exit(Reader& in) {
  auto exit = in.begin<ExitStatement>();
  // The phrase of two words must be tried first. Otherwise PERFORM would be taken alone below, and
  // CYCLE left behind.
  if (in.accept_phrase(Perform, Cycle)) {
    exit->set_operand(exit->exit_type, "PERFORM CYCLE"_t);
  } else if (in.at(Program, Method, Function, Section, Paragraph, Perform)) {
    // Stored in upper case, whatever the source has. A plain EXIT sets no type.
    exit->set_operand(exit->exit_type, in.take().text().upper());
  }
  return in.end(exit);
}

// GOBACK [{RETURNING | GIVING} operand]
Ref<ASTNode> parse_goback(Reader& in) {
  auto goback = in.begin<GobackStatement>();
  if (in.accept(Returning, Giving)) goback->add_operand(in.operand().written);
  return in.end(goback);
}

// NEXT counts only when SENTENCE follows it, so the test looks at two tokens.
bool at_no_operation(Cursor& cursor) {
  const Token& first = cursor.peek_past_filler();
  return first.is(Continue) || (first.is(Next) && cursor.peek_past_filler(1).is(Sentence));
}

// CONTINUE | NEXT SENTENCE
Ref<ASTNode> parse_continue(Reader& in) {
  if (!in.at(Next)) return in.end(in.begin<ContinueStatement>());
  auto jump = in.begin<NextSentenceStatement>();
  in.expect(Sentence);
  // Leaves a note on the host, if there is one, that the source uses NEXT SENTENCE.
  if (const auto host = own_host(in.cursor)) host->saw_next_sentence = true;
  return in.end(jump);
}

// ENTRY literal [USING argument...] [RETURNING identifier]
Ref<ASTNode> parse_entry(Reader& in) {
  auto entry = in.begin<EntryStatement>();
  entry->set_operand(entry->entry_name, in.operand().bare);
  // Unlike CALL, ENTRY keeps only the parameter names and drops the mode that comes with them.
  if (in.accept(Using))
    read_using_phrase(
        in, [&](const Text& name, const Text&) { entry->append_operand(entry->using_parameters, name); });
  if (in.accept(Returning)) entry->add_operand(in.data_name());
  return in.end(entry);
}

// CANCEL {literal | identifier}...
Ref<ASTNode> parse_cancel(Reader& in) {
  auto cancel = in.begin<CancelStatement>();
  // At least one program must be named.
  do {
    cancel->append_operand(cancel->programs, in.operand().written);
  } while (in.more_operands());
  return in.end(cancel);
}

// USE [GLOBAL] [AFTER] [STANDARD] {EXCEPTION | ERROR | ... LABEL} PROCEDURE [ON] {file... | mode}
// USE [FOR] DEBUGGING [ON] {procedure... | ALL PROCEDURES}
// USE [GLOBAL] BEFORE REPORTING identifier
Ref<ASTNode> parse_use(Reader& in) {
  auto use = in.begin<UseStatement>();
  use->is_global = in.accept(Global);
  // Passes over words such as AFTER, STANDARD, FOR and BEFORE until one names the kind of USE.
  while (!in.at(Exception, Error, Label, Debugging, Reporting)) {
    // Without this check the search for a kind would run on into the next statement.
    if (!in.peek() || is_statement_boundary(in.peek()))
      in.fail("ERROR, EXCEPTION, LABEL, DEBUGGING or REPORTING");
    in.take();
  }
  const Token& kind = in.take();
  // EXCEPTION and ERROR mean the same here, and both are stored as ERROR.
  use->use_type = kind.is(Exception) ? "ERROR"_t : kind.text().upper();
  // After these optional words, everything up to the boundary becomes an operand: ERROR PROCEDURE
  // ON F1 F2 gives F1 and F2.
  in.skip(Procedure, On);
  while (in.peek() && !is_statement_boundary(in.peek())) use->add_operand(in.take().text());
  return in.end(use);
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_statements_transfer_verbs, module) {
  module.doc() = "The parsers of the statements that move control about.";
  import_for_parsers({"fernwick.models.statements.call", "fernwick.models.statements.control",
                      "fernwick.models.statements.misc"});
  bind_parser<Word::Perform, parse_perform>(module, "PerformStatementParser",
                                            "Parser for PERFORM statements.");
  bind_parser<Word::Go, parse_go>(module, "GoStatementParser", "Parser for GO TO statements.");
  bind_parser<Word::Alter, parse_alter>(module, "AlterStatementParser", "Parser for ALTER statements.");
  bind_parser<Word::Exit, parse_exit>(module, "ExitStatementParser", "Parser for EXIT statements.");
  bind_parser<Word::Goback, parse_goback>(module, "GobackStatementParser", "Parser for GOBACK statements.");
  // Two different words can start these statements, so the parser is bound to no single verb, and
  // at_no_operation decides.
  bind_parser<Word::None, parse_continue, at_no_operation>(module, "ContinueStatementParser",
                                                           "Parser for CONTINUE and NEXT SENTENCE.");
  bind_parser<Word::Entry, parse_entry>(module, "EntryStatementParser", "Parser for ENTRY statements.");
  bind_parser<Word::Cancel, parse_cancel>(module, "CancelStatementParser", "Parser for CANCEL statements.");
  bind_parser<Word::Use, parse_use>(module, "UseStatementParser", "Parser for USE statements.");
}

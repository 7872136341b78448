#include "models/statements/control.hpp"
#include "parsers/statements/expressions.hpp"
#include "parsers/statements/verb_parser.hpp"

namespace fernwick {
namespace {

using enum Word;

void set_branch(ASTNode& owner, Nodes& branch, const Nodes& statements) {
  branch = statements;
  attach_all(owner, branch);
}

// Lets the statements of a WHEN branch know that the next WHEN may be the EVALUATE's.
class WhenScope {
 public:
  explicit WhenScope(Cursor& cursor) : cursor_(cursor), saved_(cursor.scope) {
    cursor.scope.handler = When;
    cursor.scope.terminator = EndEvaluate;
  }
  ~WhenScope() { cursor_.scope = saved_; }

 private:
  Cursor& cursor_;
  Cursor::Scope saved_;
};

// IF condition [THEN] statements [ELSE statements] [END-IF]
Ref<ASTNode> parse_if(Reader& in) {
  auto statement = in.begin<IfStatement>();
  in.recovering([&] { statement->set_condition(read_condition(in)); });
  in.skip(Then);
  set_branch(*statement, statement->then_statements, in.scope_body());
  if (in.accept(Else)) set_branch(*statement, statement->else_statements, in.scope_body());
  return in.end(statement, EndIf);
}

// What lies between the cursor and the end of a subject or a selector.
struct Outlook {
  bool is_condition = false;
  Word joiner = None;  ///< The one that binds loosest.
};

Outlook look_ahead(Reader& in) {
  Outlook outlook;
  in.peek();
  int depth = 0, joiner_depth = 0;
  bool after_operand = false;
  for (std::ptrdiff_t offset = 0;; ++offset) {
    const Token& token = in.cursor.peek(offset);
    if (!token || token.is(Also, Thru, Through) || is_statement_boundary(token)) return outlook;
    if (token.is(Separator) || token.is_filler()) continue;
    depth += token.is(LeftParen) - token.is(RightParen);

    const bool is_operand =
        token.type == TokenType::Identifier || token.type == TokenType::FigurativeConstant;
    const bool is_test =
        token.is(Is, Not, EqualSign, Equal, GreaterSign, Greater, LessSign, Less, AtLeast, AtMost, Unequal,
                 Numeric, Alphabetic, AlphabeticLower, AlphabeticUpper, Positive, Negative, Dbcs, Kanji);
    // Two operands in a row are a subject and its class or sign, as in `AMOUNT ZERO`.
    outlook.is_condition |=
        is_test || token.is(And, Or) || (depth == 0 && after_operand && is_operand && !token.in_area_a);
    after_operand = is_operand || token.is(RightParen);

    const bool joins = token.is(And) || (token.is(Or) && !in.cursor.peek(offset + 1).is(Equal));
    if (joins &&
        (outlook.joiner == None || depth < joiner_depth || (depth == joiner_depth && token.is(Or)))) {
      outlook.joiner = token.word;
      joiner_depth = depth;
    }
  }
}

// TRUE | FALSE | condition | expression
Any read_subject(Reader& in) {
  if (in.at(True, False)) return in.take().text().upper();
  return look_ahead(in).is_condition ? Any(read_condition(in)) : read_expression(in);
}

// An operand, or else an arithmetic expression as written.
Operand read_value(Reader& in) {
  const std::size_t start = in.mark();
  if (in.at_operand()) {
    const Operand operand = in.operand();
    if (!in.at(Plus, Minus, Star, Slash, Power)) return operand;
    in.take();
  }
  read_expression(in);
  const Text written = in.written_since(start);
  return {Operand::Computed, written, written};
}

// ANY | TRUE | FALSE | condition | value [THRU value]
Dict read_selector(Reader& in, bool is_truth_test) {
  if (in.accept(AnyValue)) return {{"type"_t, "Any"_t}};
  if (in.at(True, False)) return {{"type"_t, "Literal"_t}, {"value"_t, in.take().text().upper()}};

  if (const Outlook outlook = look_ahead(in); outlook.is_condition || (is_truth_test && in.at(LeftParen))) {
    const std::size_t start = in.mark();
    if (is_truth_test) {
      read_condition(in);
    } else {
      // NOT before a value or a range, or a test whose subject is the EVALUATE's.
      while (in.peek() && !in.at(Also) && !is_statement_boundary(in.peek())) in.take();
    }
    Dict selector{{"type"_t, "Condition"_t}};
    if (outlook.joiner != None) selector.set("operator"_t, Text(text_of(outlook.joiner)));
    selector.set("text"_t, in.written_since(start));
    return selector;
  }

  const auto refuse_range = [&] {
    throw_parse_error("THRU/THROUGH requires both start and end values", in.peek().location);
  };
  if (in.at(Thru, Through)) refuse_range();
  // A literal keeps its quotes, so that WHEN 'SPACES' is not WHEN SPACES.
  const auto value = [](const Operand& operand) {
    return operand.kind == Operand::Literal ? operand.written : constant_value(operand);
  };
  const Operand first = read_value(in);
  if (in.accept(Thru, Through)) {
    if (!in.at_operand() && !in.at(LeftParen, Plus, Minus)) refuse_range();
    return {{"type"_t, "Range"_t}, {"start"_t, value(first)}, {"end"_t, value(read_value(in))}};
  }
  // Under TRUE or FALSE a name alone is a condition name: a condition, as the longer ones are.
  if (is_truth_test && first.kind == Operand::Name)
    return {{"type"_t, "Condition"_t}, {"text"_t, first.written}};
  const bool is_literal = first.kind == Operand::Literal || is_truth_test;
  return {{"type"_t, is_literal ? "Literal"_t : "Identifier"_t}, {"value"_t, value(first)}};
}

void read_selectors(Reader& in, const EvaluateStatement& evaluate, WhenClause& clause) {
  const std::size_t subjects = evaluate.subjects.size();
  do {
    const std::size_t index = clause.selectors.size();
    const Text subject = index < subjects ? text_or_none(evaluate.subjects[index]) : Text();
    clause.selectors.append(read_selector(in, subject == "TRUE" || subject == "FALSE"));
  } while (in.accept(Also));

  if (subjects > 0 && clause.selectors.size() != subjects) {
    in.report(concat("WHEN clause has ", clause.selectors.size(), " selector(s) but EVALUATE has ", subjects,
                     " subject(s)"),
              clause.location);
  }
}

// WHEN {selector [ALSO selector]... | OTHER} statements
void read_when(Reader& in, EvaluateStatement& evaluate) {
  const auto clause = make<WhenClause>(List<Any>(), in.take().location);
  const bool is_other = in.accept(Other);
  if (evaluate.default_when) in.report("Conditional WHEN after WHEN OTHER is not allowed", clause->location);
  if (!is_other) in.recovering([&] { read_selectors(in, evaluate, *clause); });

  if (is_other && !evaluate.default_when) {
    evaluate.set_default_when(clause);
  } else {
    evaluate.append_child(evaluate.when_clauses, clause);
  }
  const WhenScope scope(in.cursor);
  set_branch(*clause, clause->statements, in.body());
}

// EVALUATE subject [ALSO subject]... when... [END-EVALUATE]
Ref<ASTNode> parse_evaluate(Reader& in) {
  auto evaluate = in.begin<EvaluateStatement>();
  in.recovering([&] {
    do {
      evaluate->add_subject(read_subject(in));
    } while (in.accept(Also));
  });
  if (!in.at(When)) in.report("EVALUATE statement requires at least one WHEN clause", evaluate->location);
  while (in.at(When)) read_when(in, *evaluate);
  if (!in.is_closed() && !in.at(EndEvaluate, Period))
    in.report("EVALUATE statement requires END-EVALUATE terminator", evaluate->location);
  return in.end(evaluate, EndEvaluate);
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_statements_branch_verbs, module) {
  module.doc() = "The parsers of IF and EVALUATE.";
  import_for_parsers({"fernwick.models.statements.control"});
  bind_parser<Word::If, parse_if>(module, "IfStatementParser", "Parser for IF statements.");
  bind_parser<Word::Evaluate, parse_evaluate>(module, "EvaluateStatementParser",
                                              "Parser for EVALUATE statements.");
}

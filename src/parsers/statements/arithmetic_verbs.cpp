/*
 * Reads ADD, SUBTRACT, MULTIPLY, DIVIDE and COMPUTE into their statement nodes. The first four
 * share parse_arithmetic, a template over the node type, the preposition and the terminator, while
 * COMPUTE has its own function around the expression parser. Both collect operands with
 * read_operands, store results with add_results and finish in end_with_size_error, each consuming
 * its clause in the order of the source.
 */
#include "models/statements/arithmetic.hpp"
#include "parsers/statements/expressions.hpp"
#include "parsers/statements/verb_parser.hpp"

namespace fernwick {
namespace {

using enum Word;

// {operand [ROUNDED]}...
template <class T>
std::vector<Operand> read_operands(Reader& in, T& statement) {
  std::vector<Operand> operands;
  do {
    operands.push_back(in.operand());
    // The flag belongs to the statement, not to the operand: `ADD 1 TO A ROUNDED B` sets it once
    // for both results.
    statement.rounded |= in.accept(Rounded);
  } while (in.more_operands());
  return operands;
}

// A result is stored by its bare name. Its subscripts and qualifiers survive among the operands.
template <class T, class Owner>
void add_results(Reader& in, T& statement, const std::vector<Operand>& results,
                 void (Owner::*add)(const Text&)) {
  // Owner is deduced apart from T, since the setter may be inherited from a base class of the
  // node. A result that is no name is reported and still stored.
  for (const Operand& result : results) {
    if (result.kind != Operand::Name)
      in.report(concat("The result cannot be stored in ", result.written), statement.location);
    (statement.*add)(result.bare);
    if (result.written != result.bare) statement.add_operand(result.written);
  }
}

template <class T>
Ref<ASTNode> end_with_size_error(Reader& in, const Ref<T>& statement, Word terminator) {
  in.handlers(*statement, Handler::SizeError, terminator, statement->on_size_error,
              statement->not_on_size_error);
  return in.end(statement, terminator);
}

// verb [CORRESPONDING] operands preposition operands [GIVING results] [REMAINDER identifier]
//     [[ON] SIZE ERROR statements] [NOT [ON] SIZE ERROR statements] [terminator]
// With GIVING, the operands after the preposition are only read; without it they take the result.
template <class T, Word preposition, Word terminator>
Ref<ASTNode> parse_arithmetic(Reader& in) {
  constexpr bool is_divide = std::same_as<T, DivideStatement>;
  auto statement = in.begin<T>();
  const auto add_sources = [&](const std::vector<Operand>& sources) {
    for (const Operand& source : sources) statement->add_operand(source.written);
  };
  statement->is_corresponding = in.accept(Corresponding, Corr);
  add_sources(read_operands(in, *statement));

  std::vector<Operand> second;
  // TO may be left out before GIVING, as in `ADD A B GIVING C`, and then second stays empty. The
  // other prepositions are required.
  if (preposition != To || !in.at(Giving)) {
    if constexpr (is_divide) statement->division_mode = in.at(By) ? "BY"_t : "INTO"_t;
    in.expect(is_divide && in.at(By) ? By : preposition);
    second = read_operands(in, *statement);
  }
  // `DIVIDE A INTO B GIVING C` has the operands A and B and the result C. `ADD 1 2 TO X` has the
  // operands 1 and 2 and the target X.
  if (in.accept(Giving)) {
    add_sources(second);
    add_results(in, *statement, read_operands(in, *statement), &T::set_giving);
  } else {
    add_results(in, *statement, second, &T::set_target);
  }
  if constexpr (is_divide) {
    if (in.accept(Remainder)) statement->set_operand(statement->remainder, in.data_name());
  }
  return end_with_size_error(in, statement, terminator);
}

// COMPUTE results {= | EQUAL} expression [size error handlers] [END-COMPUTE]
Ref<ASTNode> parse_compute(Reader& in) {
  auto compute = in.begin<ComputeStatement>();
  add_results(in, *compute, read_operands(in, *compute), &ComputeStatement::add_target);
  if (!in.accept(Equal)) in.expect(EqualSign);

  // The mark and the location are taken before the expression is consumed, since both refer to its
  // first token.
  const std::size_t start = in.mark();
  const Location at = in.peek().location;
  const Any value = read_expression(in);
  const Text written = in.written_since(start);
  compute->set_expression(written);
  compute->add_operand(written);
  // A lone operand, as in `COMPUTE X = Y`, comes back as text and is wrapped in a node without an
  // operator. `Y + 1` is a node already and is used as it is.
  compute->set_expression_tree(as<ASTNode>(value)
                                   ? ref_if<ASTNode>(value)
                                   : Ref<ASTNode>(make<CobolExpression>(at, OptText(), List<Any>{value})));
  return end_with_size_error(in, compute, EndCompute);
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_statements_arithmetic_verbs, module) {
  module.doc() = "The parsers of the arithmetic statements.";
  import_for_parsers({"fernwick.models.statements.arithmetic"});
  bind_parser<Add, parse_arithmetic<AddStatement, To, EndAdd>>(module, "AddStatementParser",
                                                               "Parser for ADD statements.");
  bind_parser<Subtract, parse_arithmetic<SubtractStatement, From, EndSubtract>>(
      module, "SubtractStatementParser", "Parser for SUBTRACT statements.");
  bind_parser<Multiply, parse_arithmetic<MultiplyStatement, By, EndMultiply>>(
      module, "MultiplyStatementParser", "Parser for MULTIPLY statements.");
  // INTO is the word expected by default; parse_arithmetic takes BY as well for this statement.
  bind_parser<Divide, parse_arithmetic<DivideStatement, Into, EndDivide>>(module, "DivideStatementParser",
                                                                          "Parser for DIVIDE statements.");
  bind_parser<Compute, parse_compute>(module, "ComputeStatementParser", "Parser for COMPUTE statements.");
}

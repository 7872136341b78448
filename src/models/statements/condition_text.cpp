/*
 * Turns condition and expression trees into display text, and collects the operands of the tests
 * in them. Both jobs are recursive walks that tell the node kinds apart by type and hold a depth
 * guard at each level, so a very deep tree meets the guard's limit first. The renderer gives a
 * join, a test and an arithmetic expression each their own method, which call back into `render`
 * for their parts. It keeps no state between calls.
 */
#include "models/statements/base.hpp"
#include "models/statements/relations.hpp"
#include "models/statements/texts.hpp"
#include "support/guard.hpp"

namespace fernwick {
namespace {

// How tightly an arithmetic operator binds; 0 for anything that needs no parentheses.
int precedence(const Any& value) {
  const auto* expression = as<CobolExpression>(value.get());
  // Tests and joins are `CobolExpression` objects too, so they have to be ruled out before the
  // operator is read as arithmetic.
  if (!expression || as<ConditionalExpression>(value.get()) || as<LogicalExpression>(value.get())) return 0;
  // A single operand means a sign or a computed value such as a function's result, which does not
  // compete with a neighbouring operator.
  if (expression->operands.size() != 2) return 0;
  const std::string_view op = expression->op.view();
  if (op == "+" || op == "-") return 1;
  if (op == "*" || op == "/") return 2;
  return op == "**" ? 3 : 0;
}

// Goes left to right and keeps repeats: for A = B AND A > 5 the list is A, B, A, 5. A node that is
// neither a join nor a test adds nothing.
void add_operands(const Any& node, std::vector<Text>& operands) {
  const DepthGuard guard;
  if (const auto* logical = as<LogicalExpression>(node)) {
    add_operands(logical->left_condition, operands);
    add_operands(logical->right_condition, operands);
  } else if (const auto* test = as<ConditionalExpression>(node)) {
    for (const Any& operand : {test->left_operand, test->right_operand}) {
      const Text text = text_or_none(operand);
      // Blank operands are dropped, and the others lose their surrounding spaces.
      if (!text.is_none() && !text.stripped().empty()) operands.push_back(text.stripped());
    }
  }
}

class Renderer {
 public:
  std::string render(const Any& value) {
    if (value.is_none()) return {};
    if (Text::accepts(value.get())) return std::string(Text::view_of(value.get()));
    const DepthGuard guard;
    // The derived kinds are tested before `CobolExpression`; in the other order a join or a test
    // would be taken for arithmetic.
    if (const auto* logical = as<LogicalExpression>(value.get())) return logic(*logical);
    if (const auto* test = as<ConditionalExpression>(value.get())) return condition(*test);
    if (const auto* expression = as<CobolExpression>(value.get())) return arithmetic(*expression);
    // Reached by values that are neither text nor expression, such as an integer, which appears as
    // Python prints it.
    return std::string(str_of(value).view());
  }

 private:
  // An OR inside an AND keeps the parentheses that made it so.
  std::string logic(const LogicalExpression& node) {
    const auto side = [&](const OptRef<ASTNode>& part) {
      std::string text = render(part);
      const auto* inner = as<LogicalExpression>(part);
      // Parentheses appear where the two operators differ, whichever is inside: (A OR B) AND C
      // keeps them, and so does (A AND B) OR C. With the same operator, A AND (B AND C) becomes A
      // AND B AND C.
      return inner && inner->op != node.op ? concat('(', text, ')') : text;
    };
    return concat(side(node.left_condition), ' ', node.op.view(), ' ', side(node.right_condition));
  }

  std::string condition(const ConditionalExpression& node) {
    const std::string left = render(node.left_operand);
    const std::string_view op = node.op.view();
    // For a condition name the left operand is the whole test, so the operator's own word is not
    // shown.
    if (op == condition_name_test) return left;
    if (op == negated_condition_name_test) return concat("NOT ", left);
    // Here the operator already holds the words, as in "IS NUMERIC", and the right operand is not
    // used.
    if (class_or_sign_test(op)) return concat(left, ' ', op);
    const auto relation = relation_named(op);
    // A known relation is shown by its symbol from the table; an operator that is not found there
    // is printed as it stands.
    return concat(left, ' ', relation ? row_of(*relation).symbol : op, ' ', render(node.right_operand));
  }

  std::string arithmetic(const CobolExpression& node) {
    const std::size_t count = node.operands.size();
    // The UNTIL phrase of a PERFORM keeps its words as written.
    if (node.op.empty()) {
      // The words as written take precedence, and the parsed tree is rendered when there are none.
      if (count == 0 && node.condition_tree) return render(node.condition_tree);
      std::vector<std::string> parts;
      for (const Any& operand : node.operands) parts.push_back(render(operand));
      return join(parts, " ");
    }
    if (count == 1) return concat(node.op.view(), render(node.operands[0]));
    const int own = precedence(Any(node.self()));
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < count; ++i) {
      const Any operand = node.operands[i];
      // Take (A + B) * C: the sum has level 1, below the product's 2, so it is grouped. In A - (B
      // - C) the levels are equal, but the operand is on the right of a minus and is grouped too;
      // (A - B) - C has it on the left and comes out as A - B - C.
      const int inner = precedence(operand);
      // The right side of - and / needs them also at the same level.
      const bool grouped =
          inner > 0 &&
          (inner < own || (i > 0 && inner == own && own < 3 && (node.op == "-" || node.op == "/")));
      parts.push_back(grouped ? concat('(', render(operand), ')') : render(operand));
    }
    return join(parts, concat(' ', node.op.view(), ' '));
  }
};

}  // namespace

// The result is empty when the condition contains no tests, as for a plain text.
std::vector<Text> condition_operands(const Any& condition) {
  std::vector<Text> operands;
  add_operands(condition, operands);
  return operands;
}

Text render_condition_text(const Any& expression) { return Text(Renderer().render(expression)); }

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_analysis_program_flow_condition_text, module) {
  module.doc() = "The display text of conditions and expressions.";
  // The renderer recognises nodes by their bound types, which that module registers.
  import_modules({"fernwick.models.statements.base"});
  module.def("render_condition_text", &render_condition_text, "expr"_a,
             "A condition or expression as text, with its grouping and negations.");
}

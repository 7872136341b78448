/*
 * Records the operands and results of arithmetic statements and exposes their node classes to
 * Python. The setters are called once per name while a statement is being built, and they fill the
 * result lists and the statement's operands together. COMPUTE also takes its expression as text or
 * as a node, which decides how it is written to a map.
 */
#include "models/statements/arithmetic.hpp"

#include "models/statements/binding.hpp"

namespace fernwick {

// Adds rather than replaces, despite its name. For ADD 1 TO A B, calls with A and then B leave
// target at A and targets at A, B.
void ArithmeticStatement::set_target(const Text& name) {
  if (target.is_none()) target = name;
  targets.append(name);
  add_unique_operand(name);
}

// Works like set_target, with its own pair of fields, so GIVING items never mix with targets.
void ArithmeticStatement::set_giving(const Text& name) {
  if (giving.is_none()) giving = name;
  givings.append(name);
  add_unique_operand(name);
}

void ComputeStatement::add_target(const Text& name) {
  targets.append(name);
  add_unique_operand(name);
}

void ComputeStatement::set_expression(const Any& value) {
  expression = value;
  // Only a node can become a child of the statement; text is just stored.
  if (const auto node = ref_if<ASTNode>(value)) attach(*this, node);
}

void ComputeStatement::set_expression_tree(const OptRef<ASTNode>& tree) {
  expression_tree = tree;
  // A null tree clears the field, and there is then nothing to attach.
  if (tree) attach(*this, tree);
}

Dict ComputeStatement::to_dict() const {
  Dict map = CobolStatement::to_dict();
  // An expression that is no node is written as text, whatever its Python type: 5 becomes "5",
  // while None and other falsy values become an empty text. A node keeps the form that the base
  // class gave it.
  if (!as<ASTNode>(expression))
    map.set("expression"_t, truthy(expression.get()) ? str_of(expression) : Text());
  return map;
}

namespace {

// Serves ArithmeticStatement and ComputeStatement, which share no arithmetic base but both have
// these clauses and a rounded field. It returns the class so that the caller can go on chaining
// definitions.
template <class Class>
Class with_result_options(Class type) {
  using T = typename Class::Type;
  def_clause(type, "set_on_size_error_clause", &T::on_size_error);
  def_clause(type, "set_not_on_size_error_clause", &T::not_on_size_error);
  return type.def("set_rounded", field_setter(&T::rounded), "rounded"_a = true,
                  "ROUNDED, on any of the results.");
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_models_statements_arithmetic, module) {
  module.doc() = "The nodes of the arithmetic verbs.";
  import_modules({"fernwick.models.statements.base"});

  using Arithmetic = ArithmeticStatement;
  // The base is bound before the four verbs, which inherit its setters in Python.
  with_result_options(bind_class<Arithmetic, CobolStatement>(
                          module, "ArithmeticStatement",
                          "Base AST node for arithmetic statements (ADD, SUBTRACT, MULTIPLY, DIVIDE)."))
      .def(Init<OptText, Location>(), "statement_type"_a, "location"_a)
      .def("set_target", &Arithmetic::set_target, "target"_a, "Add a receiving item.")
      .def("set_giving", &Arithmetic::set_giving, "giving"_a, "Add a GIVING item.")
      .def("set_corresponding", field_setter(&Arithmetic::is_corresponding), "is_corresponding"_a = true,
           "CORRESPONDING.");

  bind_statement<AddStatement, Arithmetic>(module, "AddStatement", "AST node for ADD statements.");
  bind_statement<SubtractStatement, Arithmetic>(module, "SubtractStatement",
                                                "AST node for SUBTRACT statements.");
  bind_statement<MultiplyStatement, Arithmetic>(module, "MultiplyStatement",
                                                "AST node for MULTIPLY statements.");
  bind_statement<DivideStatement, Arithmetic>(module, "DivideStatement", "AST node for DIVIDE statements.")
      .def("set_division_mode", field_setter(&DivideStatement::division_mode), "mode"_a, "BY or INTO.")
      .def("set_remainder", operand_setter(&DivideStatement::remainder), "remainder"_a,
           "The REMAINDER item.");

  with_result_options(
      bind_statement<ComputeStatement>(module, "ComputeStatement", "AST node for COMPUTE statements."))
      .def("add_target", &ComputeStatement::add_target, "target"_a, "Add a receiving item.")
      .def("set_expression", &ComputeStatement::set_expression, "expression"_a,
           "The expression, as text or as a node.")
      .def("set_expression_tree", &ComputeStatement::set_expression_tree, "tree"_a,
           "The structure of the expression.");
}

/*
 * Declares the nodes of the arithmetic verbs, which hold results, options and size-error clauses.
 * Four verbs share one base, while COMPUTE stands apart because it has an expression and neither
 * GIVING nor CORRESPONDING. The setters keep related fields in step, so prefer them to assigning a
 * field directly.
 */
#pragma once

#include "models/statements/handlers.hpp"

namespace fernwick {

/// ADD, SUBTRACT, MULTIPLY and DIVIDE. `targets` receive the result when there is no GIVING.
struct ArithmeticStatement : CobolStatement, SizeErrorClauses {
  using CobolStatement::CobolStatement;

  OptText target, giving;  ///< The first of `targets` and of `givings`.
  List<Text> targets, givings;
  // One flag covers the whole statement: which of several results was marked ROUNDED is not kept.
  bool rounded = false, is_corresponding = false;

  void set_target(const Text& name);
  void set_giving(const Text& name);

  using Self = ArithmeticStatement;
  static constexpr auto fields =
      Fields{field("target", &Self::target).omit_empty(),
             field("targets", &Self::targets).omit_empty(),
             field("giving", &Self::giving).omit_empty(),
             field("givings", &Self::givings).omit_empty(),
             field("rounded", &Self::rounded).omit_empty(),
             field("is_corresponding", &Self::is_corresponding).omit_empty(),
             clause_field(Clause::OnSizeError, &Self::on_size_error).omit_empty(),
             clause_field(Clause::NotOnSizeError, &Self::not_on_size_error).omit_empty()};
};

using AddStatement = Statement<"ADD", ArithmeticStatement>;
using SubtractStatement = Statement<"SUBTRACT", ArithmeticStatement>;
using MultiplyStatement = Statement<"MULTIPLY", ArithmeticStatement>;

// Its fields list names only what DIVIDE adds to the shared ones. For DIVIDE A INTO B GIVING C
// REMAINDER D the mode is "INTO" and the remainder D.
struct DivideStatement : Statement<"DIVIDE", ArithmeticStatement> {
  using Statement::Statement;

  OptText remainder;
  OptText division_mode;  ///< "BY" or "INTO".

  static constexpr auto fields = Fields{field("remainder", &DivideStatement::remainder).omit_empty(),
                                        field("division_mode", &DivideStatement::division_mode).omit_empty()};
};

struct ComputeStatement : Statement<"COMPUTE">, SizeErrorClauses {
  using Statement::Statement;

  List<Text> targets;
  // Independent of expression_tree: setting one does not update the other, so whoever changes the
  // expression must set both.
  Any expression;  ///< As written, or a node.
  // Null until a tree is set.
  OptRef<ASTNode> expression_tree;
  bool rounded = false;

  void add_target(const Text& name);
  void set_expression(const Any& value);
  void set_expression_tree(const OptRef<ASTNode>& tree);
  // Overridden because an expression that is no node needs converting to text.
  Dict to_dict() const override;

  using Self = ComputeStatement;
  static constexpr auto fields =
      Fields{field("targets", &Self::targets),
             field("expression", &Self::expression),
             field("expression_tree", &Self::expression_tree).child(),
             field("rounded", &Self::rounded).omit_empty(),
             clause_field(Clause::OnSizeError, &Self::on_size_error).omit_empty(),
             clause_field(Clause::NotOnSizeError, &Self::not_on_size_error).omit_empty()};
};

}  // namespace fernwick

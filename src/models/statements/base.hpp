#pragma once

#include <span>

#include "models/node_core/node.hpp"

namespace fernwick {

/// The attributes under which a statement can hold nested statements: lists of them, and at the end the
/// branches of an EVALUATE or a SEARCH, each of which holds a list.
enum class Clause : std::uint8_t {
  Then,
  Else,
  Inline,
  AtEnd,
  NotAtEnd,
  InvalidKey,
  NotInvalidKey,
  AtEndOfPage,
  NotAtEndOfPage,
  OnException,
  NotOnException,
  OnOverflow,
  NotOnOverflow,
  OnSizeError,
  NotOnSizeError,
  When,       ///< A list of branches: `WhenClause` nodes, or maps whose "statements" is the list.
  WhenOther,  ///< One `WhenClause`, or None.
};

inline constexpr std::string_view clause_names[] = {
    "then_statements",   "else_statements",    "inline_statements",      "at_end_clause",
    "not_at_end_clause", "invalid_key_clause", "not_invalid_key_clause", "at_eop_clause",
    "not_at_eop_clause", "on_exception",       "not_on_exception",       "on_overflow",
    "not_on_overflow",   "on_size_error",      "not_on_size_error",      "when_clauses",
    "default_when"};

constexpr std::uint8_t number_of(Clause clause) { return static_cast<std::uint8_t>(clause); }

/// How a clause holds its statements.
constexpr FieldRole role_of(Clause clause) {
  return clause == Clause::When        ? FieldRole::Branches
         : clause == Clause::WhenOther ? FieldRole::Branch
                                       : FieldRole::Body;
}

/// The row of a field that holds a clause: `clause_field(Clause::AtEnd, &Self::at_end_clause)`.
template <class Owner, class Value>
constexpr Field<Owner, Value> clause_field(Clause clause, Value Owner::* member) {
  return field(clause_names[number_of(clause)].data(), member).holding(role_of(clause), number_of(clause));
}

/// In the order of the enumeration.
std::span<const Clause> all_clauses();
const Text& name_of(Clause clause);

/// That clause of any node, be it a field or an attribute of a Python subclass. None when it has none.
/// Not for the branches of `When` and `WhenOther`, which are no lists of statements.
inline OptNodes clause_of(const ASTNode& node, Clause clause) {
  return list_or_none<ASTNode>(node.attribute(name_of(clause)));
}

/// The base of every statement node. Its map is the base keys, then the mapped fields of the class.
class CobolStatement : public ASTNode {
 public:
  CobolStatement(OptText type, Location at)
      : ASTNode("Statement"_t, std::move(at)), statement_type(std::move(type)) {}

  OptText statement_type;
  List<Text> operands;

  /// Both pass over None.
  void add_operand(const OptText& operand);
  void add_unique_operand(const OptText& name, bool front = false);

  Dict to_dict() const override;

 private:
  UniqueTexts unique_operands_;

 public:
  static constexpr auto fields = Fields{field("statement_type", &CobolStatement::statement_type).unmapped(),
                                        field("operands", &CobolStatement::operands).unmapped()};

  /// Stores a name in one of this node's fields and lists it among the operands.
  void set_operand(OptText& field, const OptText& name) {
    field = name;
    add_unique_operand(name);
  }
  /// Appends a name to one of this node's lists, and to the operands.
  void append_operand(List<Text>& field, const Text& name) {
    field.append(name);
    operands.append(name);
  }
  /// Stores a body in one of this node's clause fields and attaches its statements.
  void set_clause(OptNodes& field, const OptNodes& statements) {
    field = statements;
    attach_all(*this, statements);
  }
  /// Appends a node to one of this node's lists and attaches it.
  template <class T>
  void append_child(List<T>& field, const Ref<T>& child) {
    field.append(child);
    attach(*this, child);
  }
};

/// The base of a class whose statement type is fixed.
template <Literal type, class Base = CobolStatement>
struct Statement : Base {
  explicit Statement(Location at) : Base(constant_text<type>(), std::move(at)) {}
};

/// An arithmetic expression: an operator with one or two operands, each a text or another expression. An
/// operand that is computed but has no operator, such as a function's result, is a node with one text.
///
/// The UNTIL phrase of a PERFORM is also one: its operand is the phrase as written, and `condition_tree`
/// holds the condition.
class CobolExpression : public ASTNode {
 public:
  explicit CobolExpression(Location at, OptText symbol = {}, List<Any> parts = {});

  OptText op;
  List<Any> operands;
  OptRef<CobolExpression> condition_tree;

  void set_condition_tree(const Ref<CobolExpression>& tree);
  Dict to_dict() const override;

  static constexpr auto fields = Fields{
      field("operator", &CobolExpression::op), field("operands", &CobolExpression::operands).omit_empty(),
      field("condition_tree", &CobolExpression::condition_tree).omit_empty().child()};
};

/// One test. Its operator is "EQUAL", "NOT_EQUAL", "GREATER", "LESS", "GREATER_OR_EQUAL" or "LESS_OR_EQUAL";
/// "IS " or "IS NOT " before a class or a sign; or "CONDITION_NAME" or "NOT_CONDITION_NAME".
/// An operand is a text as written, quotes and subscripts included, or a `CobolExpression`.
class ConditionalExpression : public CobolExpression {
 public:
  ConditionalExpression(Any left, OptText test, Any right, Location at);

  Any left_operand, right_operand;

  static constexpr auto fields = Fields{field("left_operand", &ConditionalExpression::left_operand),
                                        field("right_operand", &ConditionalExpression::right_operand)};
};

/// Two conditions joined by "AND" or "OR". There is no NOT: the parser pushes it down into the tests.
class LogicalExpression : public CobolExpression {
 public:
  LogicalExpression(OptRef<ASTNode> left, OptText conjunction, OptRef<ASTNode> right, Location at);

  OptRef<ASTNode> left_condition, right_condition;

  static constexpr auto fields =
      Fields{field("left_condition", &LogicalExpression::left_condition).child(),
             field("right_condition", &LogicalExpression::right_condition).child()};
};

}  // namespace fernwick

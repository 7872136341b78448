/*
 * Holds the behaviour shared by statement and expression nodes, and binds their classes to Python.
 * Setters and constructors store a value in a field and attach it to its parent when it is a node,
 * so the field and the tree of children change together. Statements also keep a list of operand
 * names, which can be extended with or without repeats. `to_dict` writes some keys by hand and
 * leaves the rest to `add_fields`, which works from the schema of the class. The clause helpers
 * turn the enumeration into attribute names, so code can reach a clause by number or by name.
 */
#include "models/statements/base.hpp"

#include "support/bind.hpp"
#include "support/guard.hpp"

namespace fernwick {
namespace {

// Taken from the name table, so `clause_names` and the enumeration must have the same length and
// order: a name without its enumerator would shift or outrun the numbers used below.
constexpr std::size_t clause_count = std::size(clause_names);

// An operand may be a text as well as a node. Anything that is not a node is passed over and stays
// only in its field.
void attach_if_node(ASTNode& parent, const Any& operand) {
  if (const auto node = ref_if<ASTNode>(operand)) parent.add_child(node);
}

// Looks the names up on the Python object, so an attribute set by a Python subclass is found like
// a bound field. With `omit_empty`, a clause that does not test as true is left out: both None and
// an empty list go.
Dict serialize_clauses(const CobolStatement& statement, const nb::args& names, bool omit_empty) {
  Dict map;
  for (nb::handle name : names) {
    const Any clause = attribute_of(statement.self(), from_python<Text>(name));
    if (!omit_empty || truthy(clause.get())) map.set(name, plain(clause));
  }
  return map;
}

}  // namespace

// The array is static, so the returned span stays valid for the life of the program. Position and
// number agree: entry 3 is `AtEnd`, whose name is "at_end_clause".
std::span<const Clause> all_clauses() {
  static constexpr auto clauses = [] {
    std::array<Clause, clause_count> all{};
    for (std::size_t i = 0; i < clause_count; ++i) all[i] = static_cast<Clause>(i);
    return all;
  }();
  return clauses;
}

// The text is made on the first request for a clause and its address is kept, so later calls
// return the same object. The clause is used as an index without a range check, so it must be a
// real enumerator.
const Text& name_of(Clause clause) {
  static std::array<const Text*, clause_count> names{};
  const auto index = static_cast<std::size_t>(clause);
  if (!names[index]) names[index] = &Text::constant(clause_names[index]);
  return *names[index];
}

// Repeats are kept here; `add_unique_operand` is the variant for names that should be listed once.
void CobolStatement::add_operand(const OptText& operand) {
  if (!operand.is_none()) operands.append(operand);
}

void CobolStatement::add_unique_operand(const OptText& name, bool front) {
  if (name.is_none()) return;
  if (!front) {
    unique_operands_.append(operands, name);
    return;
  }
  // Erasing before inserting moves a name instead of doubling it: with operands A, B, putting B in
  // front gives B, A. The index would be off by one if the insertion came first.
  if (const auto index = operands.index_of(name)) operands.erase(*index);
  operands.insert(0, name);
}

// `statement_type` and `operands` are written here because their rows in the field table are
// marked unmapped. A field that a derived class maps follows after these five keys.
Dict CobolStatement::to_dict() const {
  Dict map{{"node_type"_t, node_type},
           {"statement_type"_t, statement_type},
           {"operands"_t, plain(operands)},
           {"location"_t, location.plain()},
           {"metadata"_t, shown_metadata()}};
  add_fields(map, this, schema());
  return map;
}

CobolExpression::CobolExpression(Location at, OptText symbol, List<Any> parts)
    : ASTNode("Expression"_t, std::move(at)), op(std::move(symbol)), operands(std::move(parts)) {
  // Reads the member, since `parts` has been moved from by now. For an operand list of a text and
  // a nested expression, just the expression becomes a child.
  for (const Any& operand : operands.snapshot()) attach_if_node(*this, operand);
}

// The operands are left alone, so the phrase as written stays beside the parsed condition. The
// text renderer prefers those words and turns to the tree when there are no operands.
void CobolExpression::set_condition_tree(const Ref<CobolExpression>& tree) {
  condition_tree = tree;
  attach(*this, tree);
}

// Unlike in a statement's map, the location and the metadata come last, after the fields of the
// class.
Dict CobolExpression::to_dict() const {
  Dict map{{"node_type"_t, node_type}};
  add_fields(map, this, schema());
  map.set("location"_t, location.plain());
  map.set("metadata"_t, shown_metadata());
  return map;
}

// The base gets no parts, so the inherited `operands` list starts empty and the two sides live in
// their own fields. They are attached here, left before right, which sets the order of the
// children.
ConditionalExpression::ConditionalExpression(Any left, OptText test, Any right, Location at)
    : CobolExpression(std::move(at), std::move(test)),
      left_operand(std::move(left)),
      right_operand(std::move(right)) {
  attach_if_node(*this, left_operand);
  attach_if_node(*this, right_operand);
}

// Either side may be None, in which case nothing is attached for it.
LogicalExpression::LogicalExpression(OptRef<ASTNode> left, OptText conjunction, OptRef<ASTNode> right,
                                     Location at)
    : CobolExpression(std::move(at), std::move(conjunction)),
      left_condition(std::move(left)),
      right_condition(std::move(right)) {
  attach_if_node(*this, left_condition);
  attach_if_node(*this, right_condition);
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_models_statements_base, module) {
  module.doc() = "The base of the statement nodes, and the nodes of expressions and conditions.";
  // `ASTNode` must be known to nanobind before a class can be bound with it as its base.
  import_modules({"fernwick.models.node_core"});

  bind_class<CobolStatement, ASTNode>(module, "CobolStatement", "The base of every statement node.")
      .def(Init<OptText, Location>(), "statement_type"_a, "location"_a)
      .def("add_operand", &CobolStatement::add_operand, "operand"_a, "Append an operand.")
      .def("_add_unique_operand", &CobolStatement::add_unique_operand, "name"_a, "front"_a = false)
      .def(
          "_set_clause",
          [](CobolStatement& self, const Text& name, const OptNodes& statements) {
            // The name is known only at run time, so the value goes through Python's attribute
            // protocol, which also serves attributes that a Python subclass adds. Attaching is a
            // separate step, as setting the attribute stores the list and no more.
            nb::setattr(self.self(), name.to_python(), statements.to_python());
            attach_all(self, statements);
          },
          "name"_a, "statements"_a)
      .def("_serialize_clauses", &serialize_clauses, "names"_a, "omit_empty"_a = false)
      .def("to_dict", &CobolStatement::to_dict,
           "The statement and those nested in it as plain values, ready for JSON.");

  // Bound ahead of the two condition classes, which name it as their base.
  bind_class<CobolExpression, ASTNode>(module, "CobolExpression",
                                       "An arithmetic expression, or the UNTIL phrase of a PERFORM.")
      .def(Init<Location, OptText>(), "location"_a, "operator"_a = nb::none())
      .def(Init<Location, OptText, List<Any>>(), "location"_a, "operator"_a, "operands"_a)
      .def("set_condition_tree", &CobolExpression::set_condition_tree, "tree"_a,
           "Store and attach the condition of an UNTIL phrase.")
      .def("to_dict", &CobolExpression::to_dict, "The expression as plain values, ready for JSON.");

  bind_class<ConditionalExpression, CobolExpression>(module, "ConditionalExpression",
                                                     "A relation, class, sign or condition-name test.")
      .def(Init<Any, OptText, Any, Location>(), "left_operand"_a, "operator"_a, "right_operand"_a,
           "location"_a);

  bind_class<LogicalExpression, CobolExpression>(module, "LogicalExpression",
                                                 "Two conditions joined by AND or OR.")
      .def(Init<OptRef<ASTNode>, OptText, OptRef<ASTNode>, Location>(), "left_condition"_a, "operator"_a,
           "right_condition"_a, "location"_a);
}

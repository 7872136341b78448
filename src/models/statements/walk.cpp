/*
 * Finds the statement lists nested in a statement and returns each with the `Clause` it came from.
 * `clauses_in` fixes the order of the clauses, and `collect` reads them one by one, unpacking
 * branches on the way. The two public entries differ in how they learn which clauses to try: from
 * the schema for a node, by trying all of them for any other object.
 */
#include "models/statements/walk.hpp"

namespace fernwick {
namespace {

/// The statements of one branch: a `WhenClause`, or a map of a SEARCH.
OptNodes branch_statements(const Any& branch) {
  if (Dict::accepts(branch.get()))
    return list_or_none<ASTNode>(Dict::adopt(branch.get()).get("statements"_t));
  if (const auto* node = as<ASTNode>(branch)) return list_or_none<ASTNode>(node->attribute("statements"_t));
  return list_or_none<ASTNode>(attribute_of(branch, "statements"_t));
}

// `holds` is asked before `read`, so a clause that is ruled out is never fetched. Empty lists are
// dropped, and a caller cannot tell an empty clause from an absent one.
std::vector<Body> collect(BodyOrder order, auto&& holds, auto&& read) {
  std::vector<Body> found;
  const auto add = [&](Clause clause, OptNodes statements) {
    if (!statements.empty()) found.push_back({clause, std::move(statements)});
  };
  for (const Clause clause : clauses_in(order)) {
    if (!holds(clause)) continue;
    const Any value = read(clause);
    switch (role_of(clause)) {
      case FieldRole::Branches:
        // One entry for each branch with statements: three WHEN branches, one of them empty, give
        // two entries with the same clause.
        for (const Any& branch : list_or_none<Any>(value)) add(clause, branch_statements(branch));
        break;
      case FieldRole::Branch:
        if (!value.is_none()) add(clause, branch_statements(value));
        break;
      default: add(clause, list_or_none<ASTNode>(value));
    }
  }
  return found;
}

}  // namespace

std::span<const Clause> clauses_in(BodyOrder order) {
  using enum Clause;
  // Static, because the returned span only points at the array. A new clause must be added to both
  // arrays, or the length check below fails to compile.
  static constexpr Clause collection[] = {
      AtEnd,       NotAtEnd,       InvalidKey, NotInvalidKey, AtEndOfPage, NotAtEndOfPage,
      OnException, NotOnException, OnOverflow, NotOnOverflow, OnSizeError, NotOnSizeError,
      When,        WhenOther,      Then,       Else,          Inline};
  static constexpr Clause flow[] = {
      When,        WhenOther,      AtEnd,       NotAtEnd,       InvalidKey, NotInvalidKey,
      AtEndOfPage, NotAtEndOfPage, OnSizeError, NotOnSizeError, OnOverflow, NotOnOverflow,
      OnException, NotOnException, Then,        Else,           Inline};
  static_assert(std::size(collection) == std::size(clause_names) &&
                std::size(flow) == std::size(clause_names));
  switch (order) {
    case BodyOrder::Collection: return collection;
    case BodyOrder::Flow: return flow;
    case BodyOrder::Declared: break;
  }
  return all_clauses();
}

std::vector<Body> bodies_of(const ASTNode& statement, BodyOrder order) {
  // A class's own fields say which clauses it can hold; Python code may have added any of them.
  const bool by_name = statement.has_python_attributes();
  // The early return spares statements that can hold no lists the walk over all clauses.
  // Attributes added from Python are not in the schema, so a node that has them is read by name
  // for every clause.
  const Schema& schema = statement.schema();
  if (!by_name && !schema.holds_statements()) return {};
  return collect(
      order, [&](Clause clause) { return by_name || schema.clause_field(number_of(clause)); },
      [&](Clause clause) { return statement.attribute(name_of(clause)); });
}

std::vector<Body> bodies_of_object(const Any& object, BodyOrder order) {
  return collect(
      order, [](Clause) { return true; },
      [&](Clause clause) { return attribute_of(object, name_of(clause)); });
}

}  // namespace fernwick

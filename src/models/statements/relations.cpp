/*
 * Turns the spellings of a test into a `Relation` or a `ClassOrSignTest`, and builds the operator
 * text of the latter. The relation lookups scan `relation_rows`, match exactly, case included, and
 * return nothing for an unknown spelling.
 */
#include "models/statements/relations.hpp"

#include "support/strings.hpp"

namespace fernwick {

std::optional<Relation> relation_named(std::string_view name) {
  for (const RelationRow& row : relation_rows) {
    if (row.name == name) return row.relation;
  }
  return std::nullopt;
}

std::optional<Relation> relation_coded(std::string_view code) {
  for (const RelationRow& row : relation_rows) {
    if (row.code == code) return row.relation;
  }
  return std::nullopt;
}

std::optional<Relation> relation_written(std::string_view symbol) {
  // Spellings that the table lacks: its symbol for this relation is "NOT =", with a space.
  if (symbol == "<>" || symbol == "NOT=") return Relation::NotEqual;
  for (const RelationRow& row : relation_rows) {
    if (row.symbol == symbol) return row.relation;
  }
  return std::nullopt;
}

namespace {
constexpr std::string_view is_prefix = "IS ", is_not_prefix = "IS NOT ";
}

std::optional<ClassOrSignTest> class_or_sign_test(std::string_view op) {
  // The longer prefix goes first, since "IS NOT NUMERIC" also starts with "IS " and would give the
  // word "NOT NUMERIC". The word is a view into `op`, so it must not outlive that text.
  if (op.starts_with(is_not_prefix)) return ClassOrSignTest{op.substr(is_not_prefix.size()), true};
  if (op.starts_with(is_prefix)) return ClassOrSignTest{op.substr(is_prefix.size()), false};
  return std::nullopt;
}

std::string class_or_sign_operator(std::string_view word, bool negated) {
  return concat(negated ? is_not_prefix : is_prefix, word);
}

}  // namespace fernwick

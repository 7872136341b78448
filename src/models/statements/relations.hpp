#pragma once

#include <optional>
#include <string>
#include <string_view>

// The tests of a condition, as the parser names them in a `ConditionalExpression`'s operator, as a
// condition's text shows them and as a constraint codes them.
namespace fernwick {

/// The six relations of a comparison, in pairs: each is the negation of the other of its pair.
enum class Relation : std::uint8_t { Equal, NotEqual, Greater, LessOrEqual, Less, GreaterOrEqual };

struct RelationRow {
  Relation relation;
  std::string_view name;    ///< The operator of the test: "GREATER_OR_EQUAL".
  std::string_view symbol;  ///< As a condition's text shows it: ">=".
  std::string_view code;    ///< As a constraint names it: "ge".
  Relation reversal;        ///< The same test with its operands swapped.
};

inline constexpr RelationRow relation_rows[] = {
    {Relation::Equal, "EQUAL", "=", "eq", Relation::Equal},
    {Relation::NotEqual, "NOT_EQUAL", "NOT =", "ne", Relation::NotEqual},
    {Relation::Greater, "GREATER", ">", "gt", Relation::Less},
    {Relation::LessOrEqual, "LESS_OR_EQUAL", "<=", "le", Relation::GreaterOrEqual},
    {Relation::Less, "LESS", "<", "lt", Relation::Greater},
    {Relation::GreaterOrEqual, "GREATER_OR_EQUAL", ">=", "ge", Relation::LessOrEqual},
};

constexpr const RelationRow& row_of(Relation relation) { return relation_rows[static_cast<int>(relation)]; }
/// The relation itself, or its negation when `negate` holds.
constexpr Relation negated(Relation relation, bool negate = true) {
  return static_cast<Relation>(static_cast<int>(relation) ^ static_cast<int>(negate));
}
constexpr Relation reversed(Relation relation) { return row_of(relation).reversal; }

/// By the test's operator: "EQUAL".
std::optional<Relation> relation_named(std::string_view name);
/// By its code: "eq".
std::optional<Relation> relation_coded(std::string_view code);
/// By an operator as a text may write it: "=", "<>", "NOT=", ">=" and so on.
std::optional<Relation> relation_written(std::string_view symbol);

/// The operators of the tests that are no relations.
inline constexpr std::string_view condition_name_test = "CONDITION_NAME";
inline constexpr std::string_view negated_condition_name_test = "NOT_CONDITION_NAME";

/// A class or sign test, "IS NUMERIC" or "IS NOT POSITIVE": the word, and whether NOT stands before it.
struct ClassOrSignTest {
  std::string_view word;
  bool negated;
};
std::optional<ClassOrSignTest> class_or_sign_test(std::string_view op);
std::string class_or_sign_operator(std::string_view word, bool negated);

}  // namespace fernwick

/*
 * Turns a parsed condition tree, or the bare text of a condition, into constraints on single
 * fields. A tree enters through extract_variants, whose walk hands each elementary test to
 * extract_comparison; text enters through parse_relational_text, and both routes meet in the same
 * builders for relations and condition names. The ArmContext passed along supplies the field
 * index, the names fed from a boundary and the origin, and takes the reasons for refusals. A null
 * constraint means that a reason has already been given to that context, so callers pass the null
 * on without adding another.
 */
#include "analysis/constraints/conditions.hpp"

#include "analysis/constraints/cics.hpp"
#include "models/statements/base.hpp"
#include "support/guard.hpp"
#include "support/regex.hpp"

// The elementary tests of a condition as constraints on fields, and a condition tree as alternatives of
// conjunctions of them, with NOT pushed down to the tests.
namespace fernwick {
namespace {

struct OperatorCode {
  std::string_view name, code;
};
// The three alphabetic words share one code, so the code alone does not tell them apart.
// extract_class_or_sign also stores the word itself as the constraint's value, which keeps the
// difference.
constexpr OperatorCode class_word_ops[] = {{"NUMERIC", "class_numeric"},
                                           {"ALPHABETIC", "class_alphabetic"},
                                           {"ALPHABETIC-UPPER", "class_alphabetic"},
                                           {"ALPHABETIC-LOWER", "class_alphabetic"}};
/// A sign test compares with zero.
struct SignTest {
  std::string_view name;
  Relation code;
};
// Each word becomes a relation to 0, so POSITIVE is "greater than 0". ZERO is listed here as a
// test, as in "A IS ZERO"; as an operand, as in "A = ZERO", it goes through figurative_names
// instead.
constexpr SignTest sign_word_ops[] = {{"POSITIVE", Relation::Greater},
                                      {"NEGATIVE", Relation::Less},
                                      {"ZERO", Relation::Equal},
                                      {"ZEROS", Relation::Equal},
                                      {"ZEROES", Relation::Equal}};
constexpr std::string_view figurative_names[] = {
    "SPACE",      "SPACES",      "ZERO",  "ZEROS",  "ZEROES", "LOW-VALUE", "LOW-VALUES",
    "HIGH-VALUE", "HIGH-VALUES", "QUOTE", "QUOTES", "NULL",   "NULLS"};

// Serves both tables above: the result type follows the table's code column, a string for class
// words and a Relation for sign words. The match is exact, so the name must already be in upper
// case. None means that the word is not in this table, which lets the caller try the next one.
auto code_of(std::string_view name, const auto& table) -> std::optional<decltype(table[0].code)> {
  for (const auto& row : table) {
    if (row.name == name) return row.code;
  }
  return std::nullopt;
}

Text qualified_name(const Any& resolved) {
  return str_of(attribute_of(attribute_of(resolved, "spec"_t), "qualified_name"_t));
}

// The negated flag is for operations without an opposite code, the class tests and "figurative".
// Relations and condition names express NOT through the op itself and leave the flag false;
// setting both would negate twice.
Conjunct make_constraint(const Any& field, std::string_view op, nb::tuple values, const ArmContext& context,
                         bool negated = false) {
  return make<FieldConstraint>(
      {.resolved = field, .op = Text(op), .values = values, .origin = context.origin, .negated = negated});
}

// Returns the upper-case form, so " spaces " gives "SPACES" and later code sees one spelling of
// the word.
std::optional<std::string> figurative_name(std::string_view text) {
  std::string name = ascii_upper(strip(text));
  if (is_one_of(std::string_view(name), figurative_names)) return name;
  return std::nullopt;
}

// Only a text that begins and ends with the same quote loses its quotes: 'AB' becomes AB, but
// X'C1' stays whole because its prefix says how to read the digits. The length test keeps a lone
// quote character from counting as both ends.
Text without_quotes(const Text& text) {
  const std::string_view trimmed = strip(text.view());
  const bool quoted = trimmed.size() >= 2 && is_quote(trimmed.front()) && trimmed.front() == trimmed.back();
  return Text(quoted ? trimmed.substr(1, trimmed.size() - 2) : trimmed);
}

Text trimmed(const Text& text) { return Text(strip(text.view())); }

// Accepts one optional sign, digits and at most one point, with digits on at least one side: "-.5"
// and "12." pass, "." and "+" do not. In "1.2.3" the split is at the first point, and the second
// one fails the digit test on "2.3".
bool is_number(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point),
                         part = point == text.npos ? "" : text.substr(point + 1);
  const auto digits = [](std::string_view run) { return std::ranges::all_of(run, is_digit); };
  return (!whole.empty() || !part.empty()) && digits(whole) && digits(part);
}

/// A literal as written: in quotes, with or without a prefix such as X, or ALL before one.
bool is_quoted_literal(std::string_view text) {
  if (equals_ignoring_case(text.substr(0, 4), "ALL ")) text = strip(text.substr(4));
  // The position of the first quote is the length of the prefix, at most two letters: it is 1 in
  // X'C1'. The size test makes sure that the closing quote is a different character from the
  // opening one.
  const std::size_t quote = text.find_first_of("'\"");
  return quote != text.npos && quote <= 2 && std::ranges::all_of(text.substr(0, quote), is_letter) &&
         text.size() > quote + 1 && text.back() == text[quote];
}

/// The argument of a function-like word of the translator, such as NOTFND of DFHRESP(NOTFND).
std::optional<std::string> argument_of(std::string_view text, std::string_view word) {
  // A longer word with the same beginning passes this test, but is refused below because what
  // follows is not in parentheses. Blanks before the parenthesis are allowed, so "dfhresp
  // (notfnd)" gives NOTFND.
  if (!equals_ignoring_case(text.substr(0, word.size()), word)) return std::nullopt;
  text = strip(text.substr(word.size()));
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return std::nullopt;
  return ascii_upper(strip(text.substr(1, text.size() - 2)));
}

/// A reference to a field that `resolve` refuses: a part of it, a group, a subscripted or qualified name.
Any field_referred_to(const Text& text, const ArmContext& context) {
  std::string base;
  int depth = 0;
  for (const char c : text.view()) {
    // The depth changes before the character is judged, so an opening parenthesis is already
    // inside and is dropped. A closing one brings the depth back to 0 and needs its own test.
    // "TAB(I) OF REC" thus becomes "TAB OF REC", and "NAME(1:3)" becomes "NAME".
    depth += (c == '(') - (c == ')');
    if (depth == 0 && c != ')') base += c;
  }
  return context.index.resolve_item(Text(strip(base)));
}

/// What an operand that names no field stands for, or none, with the reason.
struct Value {
  Text text;
  // Tells the word SPACES from the literal 'SPACES': both end up with the same text once the
  // quotes are gone, but only the word stands for a figurative constant.
  bool is_figurative = false;
};
// Tries the forms in turn: figurative word, number, quoted literal, then the translator's words.
// DFHRESP(NOTFND) gives the text "13". DFHVALUE is recognized only to give a more exact reason
// than an unresolvable operand.
std::optional<Value> value_of(const Text& operand, const ArmContext& context) {
  const std::string_view text = strip(operand.view());
  if (const auto figurative = figurative_name(text)) return Value{Text(*figurative), true};
  if (is_number(text)) return Value{Text(text)};
  if (is_quoted_literal(text)) return Value{without_quotes(operand)};
  // The translator writes the number in place of DFHRESP(condition).
  if (const auto condition = argument_of(text, "DFHRESP")) {
    if (const auto number = response_value(*condition)) return Value{Text(std::to_string(*number))};
    return context.reason(Reason::UnknownResponse, *condition), std::nullopt;
  }
  if (const auto name = argument_of(text, "DFHVALUE"))
    return context.reason(Reason::CicsValue, *name), std::nullopt;
  return context.reason(Reason::UnresolvableOperand, text), std::nullopt;
}

// A blank, a parenthesis, a quote or an operator rules the text out, so what passes can be looked
// up as one name.
bool is_bare_identifier(std::string_view text) {
  return !text.empty() && is_letter(text.front()) &&
         std::ranges::all_of(text, [](char c) { return is_letter(c) || is_digit(c) || c == '-'; });
}

/// AND or OR as a word of its own, outside quotes: such a text joins conditions, and no single
/// relation describes it.
bool joins_conditions(std::string_view text) {
  char quote = 0;
  std::size_t word_start = 0;
  // Runs one step past the end and reads a blank there, so that a word at the very end of the text
  // is also closed and checked.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (quote) {
      // Only the same kind of quote closes the literal, so an apostrophe within double quotes does
      // not. Words inside are skipped: "A = 'X AND Y'" is a single relation, while "A = 1 OR B =
      // 2" joins two.
      if (c == quote) quote = 0;
      word_start = i + 1;
      continue;
    }
    if (is_quote(c)) {
      quote = c;
      word_start = i + 1;
    } else if (!is_word_char(c)) {
      const std::string word = ascii_upper(text.substr(word_start, i - word_start));
      if (word == "AND" || word == "OR") return true;
      word_start = i + 1;
    }
  }
  return false;
}

Conjunct extract_class_or_sign(const Any& left, std::string_view class_word, bool is_not, bool negate,
                               const ArmContext& context) {
  // The NOT within the test and the NOT from outside cancel out: NOT (A IS NOT NUMERIC) has both
  // set and gives the plain numeric test.
  const bool effective_negate = negate != is_not;
  const Text name = text_or_none(left).or_else(""_t);
  if (trimmed(name).empty()) return context.reason(Reason::ClassTestWithoutOperand), nullptr;
  const Any resolved = context.index.resolve(trimmed(name));
  if (resolved.is_none()) return context.reason(Reason::UnresolvableOperand, name.view()), nullptr;
  if (!is_boundary_fed(resolved, context.fed_names))
    return context.reason(Reason::NotBoundaryFed, qualified_name(resolved).view()), nullptr;
  // Sign words come first and fold the NOT into the relation to 0, so the constraint's own flag
  // stays false. Class words have no opposite code and carry the NOT in the flag.
  if (const auto sign = code_of(class_word, sign_word_ops)) {
    return make_constraint(resolved, row_of(negated(*sign, effective_negate)).code, nb::make_tuple("0"_t),
                           context);
  }
  const auto code = code_of(class_word, class_word_ops);
  if (!code) return context.reason(Reason::UnsupportedClass, class_word), nullptr;
  return make_constraint(resolved, *code, nb::make_tuple(Text(class_word)), context, effective_negate);
}

Conjunct extract_comparison(const ConditionalExpression& test, bool negate, const ArmContext& context) {
  const Text op_name = test.op.is_none() ? "None"_t : Text(test.op);
  // Relations are tried first, then the two condition-name operators, then class and sign words.
  // Whatever is left is reported with the raw text of the condition if the parser kept one,
  // otherwise with the operator.
  if (const auto relation = relation_named(op_name.view())) {
    const Text left = text_or_none(test.left_operand), right = text_or_none(test.right_operand);
    if (left.is_none()) return context.reason(Reason::NotPlainValue), nullptr;
    return build_relational_constraint(trimmed(left), negated(*relation, negate), trimmed(right), context);
  }
  const Text name = text_or_none(test.left_operand).or_else(""_t);
  if (op_name == condition_name_test) return extract_condition_name_value(name, negate, context);
  // The parser gives NOT before a condition name an operator of its own, so that it never reads as the test.
  if (op_name == negated_condition_name_test) return extract_condition_name_value(name, !negate, context);
  if (const auto test_of = class_or_sign_test(op_name.view()))
    return extract_class_or_sign(test.left_operand, test_of->word, test_of->negated, negate, context);
  const Any raw = test.get_metadata("raw_condition"_t);
  return context.reason(Reason::UnparseableCondition, str_of(truthy(raw.get()) ? raw : Any(op_name)).view()),
         nullptr;
}

// Pairs every alternative on the left with every one on the right: (A OR B) AND C gives {A, C} and
// {B, C}. Sizes multiply and an empty side gives an empty product, so bounded_conjunction checks
// the bounds before calling this.
std::vector<Variant> conjoined(const std::vector<Variant>& left, const std::vector<Variant>& right) {
  std::vector<Variant> product;
  product.reserve(left.size() * right.size());
  for (const Variant& first : left) {
    for (const Variant& second : right) {
      Variant both = first;
      both.insert(both.end(), second.begin(), second.end());
      product.push_back(std::move(both));
    }
  }
  return product;
}

class VariantWalk {
 public:
  VariantWalk(const ArmContext& context) : context_(context) {}

  // Once set, this stays set, and every later AND or OR in the walk yields nothing. It tells a
  // condition that outgrew the bounds from one whose tests could not be described, as both come
  // back empty.
  bool too_many = false;

  // The outer vector holds alternatives, and each inner one the constraints that must hold
  // together. An empty result means that nothing could be described, not that the condition is
  // always true. The negate flag goes down unchanged to the tests: NOT (A = 1 AND B = 2) gives the
  // two alternatives A not equal to 1 and B not equal to 2.
  std::vector<Variant> walk(const Any& node, bool negate) {
    const DepthGuard guard;
    if (node.is_none()) return context_.reason(Reason::NoCondition), std::vector<Variant>{};
    if (const auto* logical = as<LogicalExpression>(node)) {
      const bool is_and = logical->op == "AND";
      if (!is_and && !(logical->op == "OR"))
        return context_.reason(Reason::UnsupportedLogic, str_of(logical->op).view()), std::vector<Variant>{};
      // Both sides are walked before either result is looked at, so the reasons for refused tests
      // on the right are given even when the left already came back empty.
      std::vector<Variant> left = walk(logical->left_condition, negate);
      std::vector<Variant> right = walk(logical->right_condition, negate);
      // Under NOT, AND becomes OR and OR becomes AND.
      return is_and != negate ? conjunction(left, right) : disjunction(std::move(left), std::move(right));
    }
    if (const auto* test = as<ConditionalExpression>(node)) {
      if (Conjunct constraint = extract_comparison(*test, negate, context_)) return {{constraint}};
      return {};
    }
    context_.reason(Reason::UnsupportedNode, class_name(node.get()).view());
    return {};
  }

 private:
  // Keeping one side of a conjunction alone would admit values that the program refuses.
  std::vector<Variant> conjunction(const std::vector<Variant>& left, const std::vector<Variant>& right) {
    if (left.empty() || right.empty() || too_many) return {};
    std::optional<std::vector<Variant>> product = bounded_conjunction(left, right);
    // A missing product means that the bounds were exceeded, which must reach extract_variants
    // through the flag. A plain empty result would look like a side that could not be described,
    // and an OR further up would keep its other side.
    if (!product) return too_many = true, std::vector<Variant>{};
    return std::move(*product);
  }

  // One side alone still describes values that take the arm.
  std::vector<Variant> disjunction(std::vector<Variant> left, std::vector<Variant> right) {
    if (too_many || !within_bounds(left.size() + right.size(), conjuncts_in(left) + conjuncts_in(right)))
      return too_many = true, std::vector<Variant>{};
    for (Variant& variant : right) left.push_back(std::move(variant));
    return left;
  }

  // Held by reference, so the context must outlive the walk; extract_variants keeps the walk local
  // for the length of one call.
  const ArmContext& context_;
};

}  // namespace

std::size_t conjuncts_in(const std::vector<Variant>& variants) {
  std::size_t count = 0;
  for (const Variant& variant : variants) count += variant.size();
  return count;
}

// Both limits are inclusive and both are needed, since a few alternatives can still hold very many
// constraints.
bool within_bounds(std::size_t variants, std::size_t conjuncts) {
  return variants <= limits::condition_variants && conjuncts <= limits::condition_conjuncts;
}

std::optional<std::vector<Variant>> bounded_conjunction(const std::vector<Variant>& left,
                                                        const std::vector<Variant>& right) {
  // Computes the size of the product without building it. Each left alternative is copied once per
  // right one and the reverse: 2 alternatives and 3, with one constraint each, give 6 alternatives
  // and 2*3 + 3*2 = 12 constraints.
  if (!within_bounds(left.size() * right.size(),
                     left.size() * conjuncts_in(right) + right.size() * conjuncts_in(left)))
    return std::nullopt;
  return conjoined(left, right);
}

// Gives the text before and after the detail of a reason, as in ": EVALUATE TRUE selector type "
// and " not supported in v1".
ReasonWording wording_of(Reason reason) {
  using enum Reason;
  static constexpr std::pair<Reason, ReasonWording> wordings[] = {
      {ClassTestWithoutOperand, {": class/sign condition missing operand", ""}},
      {UnresolvableOperand, {": unresolvable operand: ", ""}},
      {NotBoundaryFed, {": field not boundary-fed: ", ""}},
      {UnsupportedClass,
       {": unsupported class condition: ", " (DBCS/KANJI double-byte tests are out of v1 scope)"}},
      {NotPlainValue, {": comparison operand is not a plain value", ""}},
      {UnparseableCondition, {": unparseable condition text: ", ""}},
      {NoCondition, {": missing condition expression", ""}},
      {UnsupportedLogic, {": unsupported logical operator: ", ""}},
      {UnsupportedNode, {": unsupported expression node: ", ""}},
      {NoLeftOperand, {": comparison missing left operand", ""}},
      {TwoResolvedFields, {": comparison between two resolved fields not supported in v1: ", ""}},
      {UnresolvableComparison, {": unresolvable operand(s) in comparison: ", ""}},
      {NoOperandForField, {": comparison missing operand for field ", ""}},
      {FigurativeRelation, {": unsupported relational comparison against figurative constant", ""}},
      {ConditionNameWithoutOperand, {": condition-name test missing operand", ""}},
      {NotAConditionName, {": bare condition name resolves to a non-condition field: ", ""}},
      {SearchWhenWithoutText, {": SEARCH WHEN has no condition text", ""}},
      {SearchWhenUnparseable, {": SEARCH WHEN condition text not structurally parseable in v1: ", ""}},
      {TooManyAlternatives, {": condition has too many alternatives to model", ""}},
      {NoSelectors, {": WHEN clause has no selectors", ""}},
      {MalformedSelector, {": malformed selector", ""}},
      {TrueSelectorType, {": EVALUATE TRUE selector type ", " not supported in v1"}},
      {CompoundWhen, {": compound WHEN condition text not structurally parseable in v1", ""}},
      {ComputedSubject, {": EVALUATE subject is a computed expression, not a bare field reference", ""}},
      {UnresolvableSubject, {": unresolvable EVALUATE subject: ", ""}},
      {UnrecognizedSelector, {": unrecognized selector type: ", ""}},
      {NoSubject, {"EVALUATE without a subject not supported in v1", ""}},
      {PriorWhenUnsupported, {": not modeled because a prior WHEN arm was itself unsupported", ""}},
      {NeverTaken, {": never taken, as the WHEN arms before it match every value", ""}},
      {NoDecomposition, {": condition has no structural decomposition available", ""}},
      {UnrecognizedLoop,
       {": condition touches a boundary-fed field but matches no recognized EOF/loop-flag pattern; not "
        "modeled as a sequence constraint in v1",
        ""}},
      {WhenTextUnparseable, {": WHEN condition text not structurally parseable in v1: ", ""}},
      {UnknownResponse, {": no CICS condition of that name, so no RESP value: ", ""}},
      {CicsValue, {": a CICS value (CVDA) whose number is not known here: ", ""}},
  };
  // The table is indexed by the enum's value, so its rows must follow the order of Reason. This
  // check catches a missing or surplus row and the next one catches rows out of order. A reason
  // added after CicsValue must replace it here.
  static_assert(std::size(wordings) == static_cast<std::size_t>(CicsValue) + 1);
  static_assert([] {
    for (std::size_t i = 0; i < std::size(wordings); ++i) {
      if (wordings[i].first != static_cast<Reason>(i)) return false;
    }
    return true;
  }());
  return wordings[static_cast<std::size_t>(reason)].second;
}

nb::object FedNames::python() const {
  nb::set names;
  for (const std::string& name : names_) names.add(nb::str(name.data(), name.size()));
  return names;
}

// Names are put in upper case on entry, so a name given as "ws-rec" is held as WS-REC.
FedNames FedNames::of(const Any& names) {
  FedNames fed;
  for (nb::handle name : nb::iter(names.get()))
    fed.names_.insert(std::string(from_python<Text>(name).upper().view()));
  return fed;
}

// Tries the record, the item's own name and its qualified name before the groups above it. For a
// path of REC, GRP and FLD, the loop tests REC, then GRP and REC.GRP, then FLD and REC.GRP.FLD, so
// a fed name may be a bare group or a dotted path from the top.
bool is_boundary_fed(const Any& resolved, const FedNames& fed_names) {
  const Any spec = attribute_of(resolved, "spec"_t);
  if (fed_names.contains(str_of(attribute_of(attribute_of(resolved, "record"_t), "name"_t))) ||
      fed_names.contains(str_of(attribute_of(spec, "name"_t))) ||
      fed_names.contains(str_of(attribute_of(spec, "qualified_name"_t))))
    return true;
  // A group that a boundary fills fills every item under it: by its own name, or by its path.
  std::string path;
  for (nb::handle part : nb::iter(attribute_of(spec, "path"_t).get())) {
    const Text name = str_of(nb::borrow(part));
    path += path.empty() ? "" : ".";
    path += name.view();
    if (fed_names.contains(name) || fed_names.contains(Text(path))) return true;
  }
  return false;
}

// Exactly one side must be a field and the other a value; two fields or none are refused. The
// operator arrives with any NOT already applied.
Conjunct build_relational_constraint(const Text& left, Relation op, const Text& right,
                                     const ArmContext& context) {
  if (left.empty()) return context.reason(Reason::NoLeftOperand), nullptr;
  Any left_field = context.index.resolve(left);
  Any right_field = right.empty() ? Any() : context.index.resolve(right);
  // A group compared as a whole, such as a file status of two one-byte items.
  if (left_field.is_none() && right_field.is_none()) {
    // Tried only when neither side resolved the usual way. If one side did, the other is checked
    // as a possible reference further down.
    left_field = context.index.resolve_item(left);
    if (!right.empty()) right_field = context.index.resolve_item(right);
  }
  Any field;
  Text value;
  if (!left_field.is_none() && !right_field.is_none()) {
    return context.reason(Reason::TwoResolvedFields, qualified_name(left_field).view(), " vs ",
                          qualified_name(right_field).view()),
           nullptr;
  } else if (!left_field.is_none()) {
    field = left_field, value = right;
  } else if (!right_field.is_none()) {
    // The relation is mirrored, not negated, because the field moves to the left: "5 < A" becomes
    // "A > 5".
    field = right_field, value = left, op = reversed(op);
  } else {
    return context.reason(Reason::UnresolvableComparison, repr_of(left).view(), " / ", repr_of(right).view()),
           nullptr;
  }
  // A part of a field, or a subscripted one, is that field: no value to aim at.
  if (const Any other = value.empty() ? Any() : field_referred_to(value, context); !other.is_none()) {
    return context.reason(Reason::TwoResolvedFields, qualified_name(field).view(), " vs ",
                          qualified_name(other).view()),
           nullptr;
  }
  return compare_with_value(field, op, value, context);
}

// Expects a field that has been resolved, with the relation already turned so that the field is on
// the left.
Conjunct compare_with_value(const Any& field, Relation op, const Text& operand, const ArmContext& context) {
  if (!is_boundary_fed(field, context.fed_names))
    return context.reason(Reason::NotBoundaryFed, qualified_name(field).view()), nullptr;
  if (trimmed(operand).empty())
    return context.reason(Reason::NoOperandForField, qualified_name(field).view()), nullptr;
  const std::optional<Value> value = value_of(operand, context);
  // value_of has already given the reason.
  if (!value) return nullptr;
  if (value->is_figurative) {
    // A figurative constant is supported only for equality and its opposite: "A > ZERO" is
    // refused, although "A IS POSITIVE" works because the sign test supplies the number 0 itself.
    if (op != Relation::Equal && op != Relation::NotEqual)
      return context.reason(Reason::FigurativeRelation), nullptr;
    return make_constraint(field, "figurative", nb::make_tuple(value->text), context,
                           op == Relation::NotEqual);
  }
  return make_constraint(field, row_of(op).code, nb::make_tuple(value->text), context);
}

Conjunct extract_condition_name_value(const Text& name, bool negate, const ArmContext& context) {
  if (trimmed(name).empty()) return context.reason(Reason::ConditionNameWithoutOperand), nullptr;
  const Any resolved = context.index.resolve(trimmed(name));
  if (resolved.is_none()) return context.reason(Reason::UnresolvableOperand, name.view()), nullptr;
  // A resolved name counts as a condition name only if its spec lists values. This is checked
  // before the boundary test, so an ordinary field is reported as such whether or not it is fed.
  const Any values = attribute_of(attribute_of(resolved, "spec"_t), "condition_values"_t);
  if (!truthy(values.get()))
    return context.reason(Reason::NotAConditionName, qualified_name(resolved).view()), nullptr;
  if (!is_boundary_fed(resolved, context.fed_names))
    return context.reason(Reason::NotBoundaryFed, qualified_name(resolved).view()), nullptr;
  // All the values go into one constraint. For a condition name with the values Y and 1, NOT means
  // neither of them, which "not_in_set" says in one constraint instead of one per value.
  return make_constraint(resolved, negate ? "not_in_set" : "in_set", nb::tuple(values.get()), context);
}

Conjunct parse_relational_text(const Text& given, const ArmContext& context, bool negate,
                               TextualCondition source) {
  // The longer operators stand before the shorter ones: with ">" ahead of ">=", "A >= 5" would
  // split into "A", ">" and "= 5". The first group takes as little as it can, so the split falls
  // at the leftmost operator.
  static const Regex relation(R"((?i)^(.*?)\s*(NOT\s*=|<>|>=|<=|=|>|<)\s*(.*)$)");
  const Text text = trimmed(given);
  if (text.empty()) {
    return context.reason(source == TextualCondition::SearchWhen ? Reason::SearchWhenWithoutText
                                                                 : Reason::MalformedSelector),
           nullptr;
  }
  // Text with AND or OR is not split at all, as the right operand would swallow the second
  // condition: "A = 1 OR B = 2" would compare A with "1 OR B = 2".
  if (!joins_conditions(text.view())) {
    if (const Any found = Any(call_method(relation.pattern(), "match"_t, text)); !found.is_none()) {
      const auto group = [&](int n) { return from_python<Text>(call_method(found.get(), "group"_t, n)); };
      // Held here: a loop over the view of a temporary would outlive its text.
      const Text relation_text = group(2);
      // Blanks are dropped and letters raised, so "not  =" is looked up as "NOT=".
      std::string token;
      for (const char c : relation_text.view()) {
        if (!is_space(c)) token += to_upper(c);
      }
      const auto code = relation_written(token);
      // An unknown operator or an empty left side does not return here but falls through to the
      // refusal at the end.
      if (const Text left = trimmed(group(1)); code && !left.empty())
        return build_relational_constraint(left, negated(*code, negate), trimmed(group(3)), context);
    }
    // A single word without an operator is taken as a condition name, and its lookup gives the
    // reason if it is something else.
    if (is_bare_identifier(text.view())) return extract_condition_name_value(text, negate, context);
  }
  const Reason unparseable =
      source == TextualCondition::SearchWhen ? Reason::SearchWhenUnparseable : Reason::WhenTextUnparseable;
  return context.reason(unparseable, repr_of(text).view()), nullptr;
}

std::vector<Variant> extract_variants(const Any& condition, bool negate, const ArmContext& context) {
  VariantWalk walk(context);
  std::vector<Variant> variants = walk.walk(condition, negate);
  // Whatever was collected is dropped when the bounds were exceeded, and the reason is given once
  // here, not at every level of the tree.
  if (walk.too_many) {
    context.reason(Reason::TooManyAlternatives);
    return {};
  }
  return variants;
}

List<Any> list_of(const Variant& variant) {
  List<Any> list;
  for (const Conjunct& constraint : variant) list.append(constraint);
  return list;
}

// A single alternative keeps the plain name; several are numbered from 1, so two under "ARM"
// become "ARM#1" and "ARM#2". With no alternatives, nothing is entered.
void register_variants(Dict& arms, std::string_view base, const std::vector<Variant>& variants) {
  if (variants.size() == 1) return arms.set(Text(base), list_of(variants.front()));
  for (std::size_t i = 0; i < variants.size(); ++i)
    arms.set(Text(concat(base, "#", i + 1)), list_of(variants[i]));
}

}  // namespace fernwick

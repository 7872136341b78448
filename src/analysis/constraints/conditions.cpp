#include "analysis/constraints/conditions.hpp"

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
constexpr OperatorCode relational_ops[] = {
    {"EQUAL", "eq"}, {"NOT_EQUAL", "ne"},        {"GREATER", "gt"},
    {"LESS", "lt"},  {"GREATER_OR_EQUAL", "ge"}, {"LESS_OR_EQUAL", "le"}};
constexpr OperatorCode negated_relational[] = {{"eq", "ne"}, {"ne", "eq"}, {"gt", "le"},
                                               {"le", "gt"}, {"lt", "ge"}, {"ge", "lt"}};
constexpr OperatorCode flipped_relational[] = {{"eq", "eq"}, {"ne", "ne"}, {"gt", "lt"},
                                               {"lt", "gt"}, {"ge", "le"}, {"le", "ge"}};
constexpr OperatorCode class_word_ops[] = {{"NUMERIC", "class_numeric"},
                                           {"ALPHABETIC", "class_alphabetic"},
                                           {"ALPHABETIC-UPPER", "class_alphabetic"},
                                           {"ALPHABETIC-LOWER", "class_alphabetic"}};
constexpr OperatorCode sign_word_ops[] = {
    {"POSITIVE", "gt"}, {"NEGATIVE", "lt"}, {"ZERO", "eq"}, {"ZEROS", "eq"}, {"ZEROES", "eq"}};
constexpr OperatorCode text_ops[] = {{"=", "eq"}, {"<>", "ne"}, {">=", "ge"},  {"<=", "le"},
                                     {">", "gt"}, {"<", "lt"},  {"NOT=", "ne"}};
constexpr std::string_view figurative_names[] = {
    "SPACE",      "SPACES",      "ZERO",  "ZEROS",  "ZEROES", "LOW-VALUE", "LOW-VALUES",
    "HIGH-VALUE", "HIGH-VALUES", "QUOTE", "QUOTES", "NULL",   "NULLS"};

std::optional<std::string_view> code_of(std::string_view name, const auto& table) {
  for (const auto& row : table) {
    if (row.name == name) return row.code;
  }
  return std::nullopt;
}

std::string_view opposite(std::string_view code) { return *code_of(code, negated_relational); }

Text qualified_name(const Any& resolved) {
  return str_of(attribute_of(attribute_of(resolved, "spec"_t), "qualified_name"_t));
}

Conjunct make_constraint(const Any& field, std::string_view op, nb::tuple values, const ArmContext& context,
                         bool negated = false) {
  return make<FieldConstraint>(
      {.resolved = field, .op = Text(op), .values = values, .origin = context.origin, .negated = negated});
}

std::optional<std::string> figurative_name(std::string_view text) {
  std::string name = ascii_upper(strip(text));
  if (is_one_of(std::string_view(name), figurative_names)) return name;
  return std::nullopt;
}

Text without_quotes(const Text& text) {
  const std::string_view trimmed = strip(text.view());
  const bool quoted = trimmed.size() >= 2 && is_quote(trimmed.front()) && trimmed.front() == trimmed.back();
  return Text(quoted ? trimmed.substr(1, trimmed.size() - 2) : trimmed);
}

Text trimmed(const Text& text) { return Text(strip(text.view())); }

bool is_bare_identifier(std::string_view text) {
  return !text.empty() && is_letter(text.front()) &&
         std::ranges::all_of(text, [](char c) { return is_letter(c) || is_digit(c) || c == '-'; });
}

/// AND or OR as a word of its own, outside quotes: such a text joins conditions, and no single
/// relation describes it.
bool joins_conditions(std::string_view text) {
  char quote = 0;
  std::size_t word_start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (quote) {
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
  const bool effective_negate = negate != is_not;
  const Text name = text_or_none(left).or_else(""_t);
  if (trimmed(name).empty()) return context.reason(": class/sign condition missing operand"), nullptr;
  const Any resolved = context.index.resolve(trimmed(name));
  if (resolved.is_none()) return context.reason(": unresolvable operand: ", name.view()), nullptr;
  if (!is_boundary_fed(resolved, context.fed_names))
    return context.reason(": field not boundary-fed: ", qualified_name(resolved).view()), nullptr;
  if (const auto sign = code_of(class_word, sign_word_ops)) {
    return make_constraint(resolved, effective_negate ? opposite(*sign) : *sign, nb::make_tuple("0"_t),
                           context);
  }
  const auto code = code_of(class_word, class_word_ops);
  if (!code)
    return context.reason(": unsupported class condition: ", class_word,
                          " (DBCS/KANJI double-byte tests are out of v1 scope)"),
           nullptr;
  return make_constraint(resolved, *code, nb::make_tuple(Text(class_word)), context, effective_negate);
}

Conjunct extract_comparison(const ConditionalExpression& test, bool negate, const ArmContext& context) {
  const Text op_name = test.op.is_none() ? "None"_t : Text(test.op);
  if (const auto code = code_of(op_name.view(), relational_ops)) {
    const Text left = text_or_none(test.left_operand), right = text_or_none(test.right_operand);
    if (left.is_none()) return context.reason(": comparison operand is not a plain value"), nullptr;
    return build_relational_constraint(trimmed(left), negate ? opposite(*code) : *code, trimmed(right),
                                       context);
  }
  const Text name = text_or_none(test.left_operand).or_else(""_t);
  if (op_name == "CONDITION_NAME") return extract_condition_name_value(name, negate, context);
  // The parser gives NOT before a condition name an operator of its own, so that it never reads as the test.
  if (op_name == "NOT_CONDITION_NAME") return extract_condition_name_value(name, !negate, context);
  if (op_name.view().starts_with("IS NOT "))
    return extract_class_or_sign(test.left_operand, op_name.view().substr(7), true, negate, context);
  if (op_name.view().starts_with("IS "))
    return extract_class_or_sign(test.left_operand, op_name.view().substr(3), false, negate, context);
  const Any raw = test.get_metadata("raw_condition"_t);
  return context.reason(": unparseable condition text: ",
                        str_of(truthy(raw.get()) ? raw : Any(op_name)).view()),
         nullptr;
}

class VariantWalk {
 public:
  VariantWalk(const ArmContext& context) : context_(context) {}

  bool too_many = false;

  std::vector<Variant> walk(const Any& node, bool negate) {
    const DepthGuard guard;
    if (node.is_none()) return context_.reason(": missing condition expression"), std::vector<Variant>{};
    if (const auto* logical = as<LogicalExpression>(node)) {
      const bool is_and = logical->op == "AND";
      if (!is_and && !(logical->op == "OR"))
        return context_.reason(": unsupported logical operator: ", str_of(logical->op).view()),
               std::vector<Variant>{};
      std::vector<Variant> left = walk(logical->left_condition, negate);
      std::vector<Variant> right = walk(logical->right_condition, negate);
      // Under NOT, AND becomes OR and OR becomes AND.
      return is_and != negate ? conjunction(left, right) : disjunction(std::move(left), std::move(right));
    }
    if (const auto* test = as<ConditionalExpression>(node)) {
      if (Conjunct constraint = extract_comparison(*test, negate, context_)) return {{constraint}};
      return {};
    }
    context_.reason(": unsupported expression node: ", class_name(node.get()).view());
    return {};
  }

 private:
  // Keeping one side of a conjunction alone would admit values that the program refuses.
  std::vector<Variant> conjunction(const std::vector<Variant>& left, const std::vector<Variant>& right) {
    if (left.empty() || right.empty() || too_many) return {};
    if (left.size() * right.size() > limits::condition_variants)
      return too_many = true, std::vector<Variant>{};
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

  // One side alone still describes values that take the arm.
  std::vector<Variant> disjunction(std::vector<Variant> left, std::vector<Variant> right) {
    if (too_many || left.size() + right.size() > limits::condition_variants)
      return too_many = true, std::vector<Variant>{};
    for (Variant& variant : right) left.push_back(std::move(variant));
    return left;
  }

  const ArmContext& context_;
};

void add_field_names(const Any& node, std::vector<Text>& names) {
  const DepthGuard guard;
  if (const auto* logical = as<LogicalExpression>(node)) {
    add_field_names(logical->left_condition, names);
    add_field_names(logical->right_condition, names);
  } else if (const auto* test = as<ConditionalExpression>(node)) {
    for (const Any& operand : {test->left_operand, test->right_operand}) {
      if (const Text text = trimmed(text_or_none(operand)); !text_or_none(operand).is_none() && !text.empty())
        names.push_back(text);
    }
  }
}

}  // namespace

nb::object FedNames::python() const {
  nb::set names;
  for (const std::string& name : names_) names.add(nb::str(name.data(), name.size()));
  return names;
}

FedNames FedNames::of(const Any& names) {
  FedNames fed;
  for (nb::handle name : nb::iter(names.get()))
    fed.names_.insert(std::string(from_python<Text>(name).upper().view()));
  return fed;
}

bool is_boundary_fed(const Any& resolved, const FedNames& fed_names) {
  const Any spec = attribute_of(resolved, "spec"_t);
  return fed_names.contains(str_of(attribute_of(attribute_of(resolved, "record"_t), "name"_t))) ||
         fed_names.contains(str_of(attribute_of(spec, "name"_t))) ||
         fed_names.contains(str_of(attribute_of(spec, "qualified_name"_t)));
}

Conjunct build_relational_constraint(const Text& left, std::string_view op, const Text& right,
                                     const ArmContext& context) {
  if (left.empty()) return context.reason(": comparison missing left operand"), nullptr;
  const Any left_field = context.index.resolve(left);
  const Any right_field = right.empty() ? Any() : context.index.resolve(right);
  Any field;
  Text value;
  if (!left_field.is_none() && !right_field.is_none()) {
    return context.reason(": comparison between two resolved fields not supported in v1: ",
                          qualified_name(left_field).view(), " vs ", qualified_name(right_field).view()),
           nullptr;
  } else if (!left_field.is_none()) {
    field = left_field, value = right;
  } else if (!right_field.is_none()) {
    field = right_field, value = left, op = *code_of(op, flipped_relational);
  } else {
    return context.reason(": unresolvable operand(s) in comparison: ", repr_of(left).view(), " / ",
                          repr_of(right).view()),
           nullptr;
  }
  if (!is_boundary_fed(field, context.fed_names))
    return context.reason(": field not boundary-fed: ", qualified_name(field).view()), nullptr;
  if (value.empty())
    return context.reason(": comparison missing operand for field ", qualified_name(field).view()), nullptr;
  if (const auto figurative = figurative_name(value.view())) {
    if (op != "eq" && op != "ne")
      return context.reason(": unsupported relational comparison against figurative constant"), nullptr;
    return make_constraint(field, "figurative", nb::make_tuple(Text(*figurative)), context, op == "ne");
  }
  return make_constraint(field, op, nb::make_tuple(without_quotes(value)), context);
}

Conjunct extract_condition_name_value(const Text& name, bool negate, const ArmContext& context) {
  if (trimmed(name).empty()) return context.reason(": condition-name test missing operand"), nullptr;
  const Any resolved = context.index.resolve(trimmed(name));
  if (resolved.is_none()) return context.reason(": unresolvable operand: ", name.view()), nullptr;
  const Any values = attribute_of(attribute_of(resolved, "spec"_t), "condition_values"_t);
  if (!truthy(values.get()))
    return context.reason(": bare condition name resolves to a non-condition field: ",
                          qualified_name(resolved).view()),
           nullptr;
  if (!is_boundary_fed(resolved, context.fed_names))
    return context.reason(": field not boundary-fed: ", qualified_name(resolved).view()), nullptr;
  return make_constraint(resolved, negate ? "not_in_set" : "in_set", nb::tuple(values.get()), context);
}

Conjunct parse_relational_text(const Text& given, const ArmContext& context) {
  static const Regex relation(R"((?i)^(.*?)\s*(NOT\s*=|<>|>=|<=|=|>|<)\s*(.*)$)");
  const Text text = trimmed(given);
  if (text.empty()) return context.reason(": SEARCH WHEN has no condition text"), nullptr;
  if (!joins_conditions(text.view())) {
    if (const Any found = Any(call_method(relation.pattern(), "match"_t, text)); !found.is_none()) {
      const auto group = [&](int n) { return from_python<Text>(call_method(found.get(), "group"_t, n)); };
      // Held here: a loop over the view of a temporary would outlive its text.
      const Text relation_text = group(2);
      std::string token;
      for (const char c : relation_text.view()) {
        if (!is_space(c)) token += to_upper(c);
      }
      const auto code = code_of(token, text_ops);
      if (const Text left = trimmed(group(1)); code && !left.empty())
        return build_relational_constraint(left, *code, trimmed(group(3)), context);
    }
    if (is_bare_identifier(text.view())) return extract_condition_name_value(text, false, context);
  }
  return context.reason(": SEARCH WHEN condition text not structurally parseable in v1: ",
                        repr_of(text).view()),
         nullptr;
}

std::vector<Variant> extract_variants(const Any& condition, bool negate, const ArmContext& context) {
  VariantWalk walk(context);
  std::vector<Variant> variants = walk.walk(condition, negate);
  if (walk.too_many) {
    context.reason(": condition has too many alternatives to model");
    return {};
  }
  return variants;
}

List<Any> list_of(const Variant& variant) {
  List<Any> list;
  for (const Conjunct& constraint : variant) list.append(constraint);
  return list;
}

void register_variants(Dict& arms, std::string_view base, const std::vector<Variant>& variants) {
  if (variants.size() == 1) return arms.set(Text(base), list_of(variants.front()));
  for (std::size_t i = 0; i < variants.size(); ++i)
    arms.set(Text(concat(base, "#", i + 1)), list_of(variants[i]));
}

std::vector<Text> condition_field_names(const Any& condition) {
  std::vector<Text> names;
  add_field_names(condition, names);
  return names;
}

}  // namespace fernwick

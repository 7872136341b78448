#include "analysis/constraints/extractor.hpp"
#include "models/statements/control.hpp"
#include "models/statements/data.hpp"
#include "models/statements/io.hpp"
#include "models/statements/kinds.hpp"
#include "models/statements/texts.hpp"
#include "support/guard.hpp"

// The arms of IF, EVALUATE and SEARCH, and the end-of-file idiom of PERFORM UNTIL.
namespace fernwick {
namespace {

std::string line_text(const Location& location) {
  return location ? std::to_string(location.line()) : "None";
}

std::optional<std::int64_t> line_of(const Location& location) {
  return location ? std::optional<std::int64_t>(location.line()) : std::nullopt;
}
std::optional<std::int64_t> column_of(const Location& location) {
  return location ? std::optional<std::int64_t>(location.column()) : std::nullopt;
}

Text branch_id(const OptText& paragraph, const Location& location) {
  return Text(concat(paragraph.empty() ? std::string_view("?") : paragraph.view(), "@",
                     location ? std::to_string(location.line()) : "?", ":",
                     location ? std::to_string(location.column()) : "?"));
}

/// A new branch record, appended to the report only when it says something.
struct Branch {
  const Decision& decision;
  Dict arms;
  Reasons unsupported;

  ArmContext context(std::string origin) {
    return {decision.index, decision.fed_names, Text(origin), unsupported};
  }

  void record() {
    if (arms.empty() && unsupported.empty()) return;
    const Location& location = decision.statement->location;
    decision.report->branches.append(
        make<BranchConstraints>({.branch_id = branch_id(decision.paragraph, location),
                                 .parent_proc = decision.paragraph,
                                 .line = line_of(location),
                                 .column = column_of(location),
                                 .arms = arms,
                                 .unsupported = unsupported.texts}));
  }
};

/// A selector's type as a reason shows it: quoted, or None.
std::string shown_type(const Any& type) {
  return std::string(type.is_none() ? "None" : repr_of(type).view());
}

Text entry_text(const Dict& selector, const Text& key) {
  return selector.contains(key) ? str_of(selector.get(key)) : ""_t;
}

/// The alternatives under which a decision, or a part of one, holds: none when it cannot be modelled.
using Alternatives = std::optional<std::vector<Variant>>;

/// A subject of TRUE or FALSE takes conditions as its selectors.
enum class Truth : std::uint8_t { None, True, False };

Truth truth_named(std::string_view word) {
  if (equals_ignoring_case(word, "TRUE")) return Truth::True;
  if (equals_ignoring_case(word, "FALSE")) return Truth::False;
  return Truth::None;
}

/// How one subject of an EVALUATE is compared with its selectors.
struct Subject {
  Any written;
  Truth truth = Truth::None;
};

/// When one selector matches its subject or, negated, when it does not.
Alternatives selector_alternatives(const Any& entry, const Subject& subject, bool negate,
                                   const ArmContext& context) {
  const auto unmodelled = [&](const auto&... parts) -> Alternatives {
    context.reason(parts...);
    return std::nullopt;
  };
  const auto one = [](const Conjunct& constraint) -> Alternatives {
    if (!constraint) return std::nullopt;
    return std::vector<Variant>{{constraint}};
  };
  if (!Dict::accepts(entry.get())) return unmodelled(Reason::MalformedSelector);
  const Dict selector = Dict::adopt(entry.get());
  const Any type = selector.get("type"_t);
  const SelectorKind kind = selector_kind(type);

  // ANY matches every value, so that no value escapes it.
  if (kind == SelectorKind::Any) return negate ? std::vector<Variant>{} : std::vector<Variant>{Variant{}};
  if (subject.truth != Truth::None) {
    const bool holds_not = negate != (subject.truth == Truth::False);
    if (kind == SelectorKind::Literal)
      return one(extract_condition_name_value(entry_text(selector, "value"_t), holds_not, context));
    if (kind == SelectorKind::Condition && !selector.contains("operator"_t))
      return one(parse_relational_text(entry_text(selector, "text"_t), context, holds_not,
                                       TextualCondition::EvaluateWhen));
    return unmodelled(Reason::TrueSelectorType, shown_type(type));
  }
  if (kind == SelectorKind::Condition) return unmodelled(Reason::CompoundWhen);
  if (!Text::accepts(subject.written.get())) return unmodelled(Reason::ComputedSubject);
  const Text name = Text::adopt(subject.written.get());
  const Any resolved = context.index.resolve(Text(strip(name.view())));
  if (resolved.is_none()) return unmodelled(Reason::UnresolvableSubject, name.view());
  if (!is_boundary_fed(resolved, context.fed_names)) {
    return unmodelled(Reason::NotBoundaryFed,
                      str_of(attribute_of(attribute_of(resolved, "spec"_t), "qualified_name"_t)).view());
  }
  // A value as the IF of the same comparison takes it: a figurative constant, a CICS response, never a name.
  const auto constraint = [&](Relation relation, const Text& value) {
    return compare_with_value(resolved, negated(relation, negate), value, context);
  };
  if (kind == SelectorKind::Literal) return one(constraint(Relation::Equal, entry_text(selector, "value"_t)));
  if (kind == SelectorKind::Identifier) {
    const Any other = context.index.resolve_item(entry_text(selector, "value"_t));
    if (!other.is_none()) {
      return unmodelled(Reason::TwoResolvedFields,
                        str_of(attribute_of(attribute_of(resolved, "spec"_t), "qualified_name"_t)).view(),
                        " vs ",
                        str_of(attribute_of(attribute_of(other, "spec"_t), "qualified_name"_t)).view());
    }
    return one(constraint(Relation::Equal, entry_text(selector, "value"_t)));
  }
  if (kind == SelectorKind::Range) {
    const Conjunct low = constraint(Relation::GreaterOrEqual, entry_text(selector, "start"_t));
    const Conjunct high = low ? constraint(Relation::LessOrEqual, entry_text(selector, "end"_t)) : nullptr;
    if (!low || !high) return std::nullopt;
    // Outside a range is below it or above it.
    return negate ? std::vector<Variant>{{low}, {high}} : std::vector<Variant>{{low, high}};
  }
  return unmodelled(Reason::UnrecognizedSelector, shown_type(type));
}

/// When a WHEN matches, every selector its subject, or, negated, when one of them does not.
Alternatives when_alternatives(const List<Any>& selectors, const std::vector<Subject>& subjects, bool negate,
                               const ArmContext& context) {
  if (selectors.empty()) return context.reason(Reason::NoSelectors), std::nullopt;
  if (selectors.size() != subjects.size()) return context.reason(Reason::MalformedSelector), std::nullopt;
  std::vector<Variant> alternatives;
  if (!negate) alternatives.emplace_back();
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    Alternatives part = selector_alternatives(selectors[i], subjects[i], negate, context);
    if (!part) return std::nullopt;
    if (negate) {
      if (!within_bounds(alternatives.size() + part->size(), 0)) return std::nullopt;
      for (Variant& variant : *part) alternatives.push_back(std::move(variant));
    } else if (Alternatives both = bounded_conjunction(alternatives, *part)) {
      alternatives = std::move(*both);
    } else {
      return std::nullopt;
    }
  }
  return alternatives;
}

Subject subject_of(const Any& written) {
  const Text text = text_or_none(written);
  return {written, text.is_none() ? Truth::None : truth_named(strip(text.view()))};
}

/// The census's READ boundary of the file, or None.
Any find_read_boundary_ref(const Any& boundary_report, const OptText& file_name) {
  if (file_name.empty()) return {};
  const Text key = file_name.upper();
  for (nb::handle boundary : nb::iter(nb::getattr(boundary_report.get(), "boundaries"))) {
    const nb::object ref = nb::getattr(boundary, "ref");
    if (str_of(nb::object(ref.attr("category"))) == "READ" && str_of(nb::object(ref.attr("key"))) == key)
      return ref;
  }
  return {};
}

/// The item that a flag stands for: the item itself, or for a condition name the item it tests.
std::string flag_item(const Text& name, const LayoutView& index) {
  const Any resolved = index.resolve(name);
  if (resolved.is_none()) return std::string(name.upper().view());
  const Any spec = attribute_of(resolved, "spec"_t);
  std::vector<std::string> path;
  for (nb::handle part : nb::iter(attribute_of(spec, "path"_t).get()))
    path.push_back(std::string(str_of(nb::borrow(part)).view()));
  if (truthy(attribute_of(spec, "condition_values"_t).get()) && path.size() > 1) path.pop_back();
  return join(path, ".");
}

/// What is known of the outcome of a test, or of a condition, once a READ has set its flag.
enum class Outcome : std::uint8_t { False, True, Unknown };

Outcome both(Outcome a, Outcome b) {
  if (a == Outcome::False || b == Outcome::False) return Outcome::False;
  return a == Outcome::True && b == Outcome::True ? Outcome::True : Outcome::Unknown;
}
Outcome either(Outcome a, Outcome b) {
  if (a == Outcome::True || b == Outcome::True) return Outcome::True;
  return a == Outcome::False && b == Outcome::False ? Outcome::False : Outcome::Unknown;
}
Outcome outcome_of(bool holds) { return holds ? Outcome::True : Outcome::False; }

/// A value as a test compares it: without quotes, a figurative constant by one name.
std::string comparable(std::string_view text) {
  text = strip(text);
  if (text.size() >= 2 && is_quote(text.front()) && text.back() == text.front())
    return std::string(text.substr(1, text.size() - 2));
  std::string word = ascii_upper(text);
  for (const std::string_view plural : {"SPACES", "ZEROS", "ZEROES", "QUOTES", "HIGH-VALUES", "LOW-VALUES"}) {
    if (word == plural) return std::string(plural == "ZEROES" ? "ZERO" : plural.substr(0, plural.size() - 1));
  }
  return word;
}

/// The values that a flag's item holds once the READ has set it: one moved there, or those of a condition
/// name set to true. None when not known.
std::optional<std::vector<std::string>> values_set(const EndOfFileSetting& setting, const LayoutView& index) {
  if (!setting.value.is_none()) return std::vector{comparable(setting.value.view())};
  const Any resolved = index.resolve(Text(setting.flag));
  if (resolved.is_none()) return std::nullopt;
  const Any values = attribute_of(attribute_of(resolved, "spec"_t), "condition_values"_t);
  if (!truthy(values.get())) return std::nullopt;
  // SET TO TRUE moves the first of its values.
  for (nb::handle value : nb::iter(values.get())) {
    const Text first = str_of(nb::borrow(value));
    if (first.view().find(" THRU ") != std::string_view::npos) return std::nullopt;
    return std::vector{comparable(first.view())};
  }
  return std::nullopt;
}

/// Whether the loop condition holds once the READ has set its flag: each test of the flag's item is
/// decided, the rest stays unknown.
class LoopEnd {
 public:
  LoopEnd(const std::string& item, std::optional<std::vector<std::string>> values, const LayoutView& index)
      : item_(item), values_(std::move(values)), index_(index) {}

  Outcome of(const Any& node) const {
    const DepthGuard guard;
    if (const auto* logical = as<LogicalExpression>(node)) {
      const Outcome left = of(logical->left_condition), right = of(logical->right_condition);
      return logical->op == "AND"  ? both(left, right)
             : logical->op == "OR" ? either(left, right)
                                   : Outcome::Unknown;
    }
    const auto* test = as<ConditionalExpression>(node);
    if (!test || !values_) return Outcome::Unknown;
    const Text left = text_or_none(test->left_operand), right = text_or_none(test->right_operand);
    const std::string_view op = test->op.is_none() ? std::string_view() : test->op.view();
    if (op == condition_name_test || op == negated_condition_name_test) {
      const Any resolved = left.is_none() ? Any() : index_.resolve(left);
      if (resolved.is_none() || flag_item(left, index_) != item_) return Outcome::Unknown;
      bool holds = false;
      for (nb::handle value :
           nb::iter(attribute_of(attribute_of(resolved, "spec"_t), "condition_values"_t).get())) {
        const Text text = str_of(nb::borrow(value));
        if (text.view().find(" THRU ") != std::string_view::npos) return Outcome::Unknown;
        holds |= comparable(text.view()) == values_->front();
      }
      return outcome_of(holds == (op == condition_name_test));
    }
    const auto relation = relation_named(op);
    if (!relation || (*relation != Relation::Equal && *relation != Relation::NotEqual) || left.is_none() ||
        right.is_none())
      return Outcome::Unknown;
    const bool left_is_item = flag_item(left, index_) == item_,
               right_is_item = flag_item(right, index_) == item_;
    if (left_is_item == right_is_item) return Outcome::Unknown;
    const std::string other = comparable((left_is_item ? right : left).view());
    return outcome_of((values_->front() == other) == (*relation == Relation::Equal));
  }

 private:
  const std::string& item_;
  std::optional<std::vector<std::string>> values_;
  const LayoutView& index_;
};

/// The first READ, in source order, whose AT END sets a flag that the loop tests to a value that may end
/// it: by the flag's own name, or through a condition name of the same item.
const EndOfFileSetting* setting_that_ends(const Any& tree, const EndOfFileFlags& flags,
                                          const LayoutView& index, const Any& boundary_report) {
  std::vector<std::string> tested;
  for (const Text& name : condition_operands(tree)) tested.push_back(flag_item(name, index));
  for (const EndOfFileSetting& setting : flags) {
    const std::string item = flag_item(Text(setting.flag), index);
    if (std::ranges::find(tested, item) == tested.end()) continue;
    if (LoopEnd(item, values_set(setting, index), index).of(tree) == Outcome::False) continue;
    if (!find_read_boundary_ref(boundary_report, setting.file).is_none()) return &setting;
  }
  return nullptr;
}

}  // namespace

void extract_if(const Decision& decision) {
  const auto& statement = *as<IfStatement>(*decision.statement);
  Branch branch{decision};
  const std::string origin = concat("IF@", line_text(statement.location));
  register_variants(branch.arms, "THEN",
                    extract_variants(statement.condition, false, branch.context(origin)));
  register_variants(branch.arms, "ELSE",
                    extract_variants(statement.condition, true, branch.context(concat(origin, "/ELSE"))));
  branch.record();
}

// The first WHEN that matches is taken, so each arm also holds that no earlier WHEN matches.
void extract_evaluate(const Decision& decision) {
  const auto& statement = *as<EvaluateStatement>(*decision.statement);
  Branch branch{decision};
  if (statement.subjects.empty()) {
    branch.unsupported.add("", Reason::NoSubject);
    return branch.record();
  }
  std::vector<Subject> subjects;
  for (const Any& subject : statement.subjects.snapshot()) subjects.push_back(subject_of(subject));
  const std::string line = line_text(statement.location);
  // What every WHEN so far leaves: the values that none of them matches, unless something stops that.
  std::vector<Variant> unmatched{Variant{}};
  std::optional<Reason> blocked;
  std::size_t spent = 0;
  const auto arm = [&](const Text& name, const std::string& origin, const Alternatives& matched) {
    const ArmContext context = branch.context(origin);
    if (!matched) return;
    if (blocked) return context.reason(*blocked);
    const Alternatives taken = bounded_conjunction(unmatched, *matched);
    // The arms together are bounded as each one is: each repeats what the arms before it leave.
    if (!taken || !within_bounds(0, spent += conjuncts_in(*taken)))
      return context.reason(Reason::TooManyAlternatives);
    if (taken->empty()) return context.reason(Reason::NeverTaken);
    register_variants(branch.arms, name.view(), *taken);
  };
  const auto clauses = statement.when_clauses.snapshot();
  for (std::size_t n = 1; n <= clauses.size(); ++n) {
    const std::string origin = concat("EVALUATE@", line, "/WHEN#", n);
    const List<Any>& selectors = clauses[n - 1]->selectors;
    arm(Text(concat("WHEN_", n)), origin,
        when_alternatives(selectors, subjects, false, branch.context(origin)));
    if (blocked) continue;
    // Its reasons, if any, are those of the arm just given.
    Reasons ignored;
    const Alternatives missed = when_alternatives(
        selectors, subjects, true, {decision.index, decision.fed_names, Text(origin), ignored});
    Alternatives left = missed ? bounded_conjunction(unmatched, *missed) : std::nullopt;
    if (left) {
      unmatched = std::move(*left);
    } else {
      blocked = missed ? Reason::TooManyAlternatives : Reason::PriorWhenUnsupported;
    }
  }
  if (statement.default_when) arm("WHEN_OTHER"_t, "WHEN OTHER", std::vector<Variant>{Variant{}});
  branch.record();
}

void extract_search(const Decision& decision) {
  const auto& statement = *as<SearchStatement>(*decision.statement);
  Branch branch{decision};
  const std::string line = line_text(statement.location);
  const auto clauses = statement.when_clauses.snapshot();
  for (std::size_t n = 1; n <= clauses.size(); ++n) {
    const Any& clause = clauses[n - 1];
    const Text condition =
        Dict::accepts(clause.get()) ? text_or_none(Dict::adopt(clause.get()).get("condition"_t)) : Text();
    if (const Conjunct constraint = parse_relational_text(
            condition.or_else(""_t), branch.context(concat("SEARCH@", line, "/WHEN#", n))))
      branch.arms.set(Text(concat("WHEN_", n)), list_of({constraint}));
  }
  if (!statement.at_end_clause.empty()) branch.arms.set("AT_END"_t, List<Any>());
  branch.record();
}

void extract_perform_until(const Decision& decision, const EndOfFileFlags& flags,
                           const Any& boundary_report) {
  const auto& statement = *as<PerformStatement>(*decision.statement);
  ConstraintReport& report = *decision.report;
  const Text origin(concat("PERFORM-UNTIL@", line_text(statement.location)));
  const Any tree = attribute_of(statement.until_condition, "condition_tree"_t);
  if (const EndOfFileSetting* setting = setting_that_ends(tree, flags, decision.index, boundary_report)) {
    const Any ref = find_read_boundary_ref(boundary_report, setting->file);
    report.sequence_constraints.append(
        make<SequenceConstraint>({.boundary = ref, .length = {}, .origin = origin}));
    return;
  }
  if (tree.is_none()) {
    if (truthy(attribute_of(statement.until_condition, "operands"_t).get()))
      report.unsupported.append(Reasons::text_of(origin.view(), Reason::NoDecomposition));
    return;
  }
  Reasons reasons;
  const ArmContext context{decision.index, decision.fed_names, origin, reasons};
  if (!extract_variants(tree, false, context).empty()) {
    report.unsupported.append(Reasons::text_of(origin.view(), Reason::UnrecognizedLoop));
    return;
  }
  // A loop on fields that no boundary feeds, or that the layout does not know, is out of scope, not a gap.
  for (std::size_t i = 0; i < reasons.kinds.size(); ++i) {
    if (!is_out_of_scope(reasons.kinds[i])) report.unsupported.append(reasons.texts[i]);
  }
}

EndOfFileFlags collect_eof_flags(CobolProgram& program) {
  EndOfFileFlags flags;
  for (const auto& statement : program.all_statements()) {
    const auto* read = as<IOReadStatement>(*statement);
    if (!read || read->at_end_clause.empty()) continue;
    for (const Ref<ASTNode>& body : read->at_end_clause.snapshot()) {
      const auto* move = as<MoveStatement>(*body);
      const auto* set = as<SetStatement>(*body);
      // A flag is set by a MOVE to it, or by SET of one of its condition names TO TRUE.
      const bool sets_true = set && equals_ignoring_case(set->set_type.or_else(""_t).view(), "TRUE");
      if (!move && !sets_true) continue;
      for (const Text& target : (move ? move->targets : set->targets).snapshot())
        flags.push_back(
            {std::string(target.upper().view()), read->file_name, move ? move->source : OptText()});
    }
  }
  return flags;
}

}  // namespace fernwick

#include "analysis/constraints/extractor.hpp"
#include "models/statements/control.hpp"
#include "models/statements/data.hpp"
#include "models/statements/io.hpp"
#include "models/statements/kinds.hpp"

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

std::optional<Variant> extract_evaluate_selector(const List<Any>& selectors, const Any& subject,
                                                 bool is_true_form, const ArmContext& context) {
  const auto unmodelled = [&](const auto&... parts) -> std::optional<Variant> {
    context.reason(parts...);
    return std::nullopt;
  };
  const auto one = [](const Conjunct& constraint) -> std::optional<Variant> {
    if (!constraint) return std::nullopt;
    return Variant{constraint};
  };
  if (selectors.empty()) return unmodelled(Reason::NoSelectors);
  const Any first = selectors.front();
  if (!Dict::accepts(first.get())) return unmodelled(Reason::MalformedSelector);
  const Dict selector = Dict::adopt(first.get());
  const Any type = selector.get("type"_t);
  const SelectorKind kind = selector_kind(type);

  if (kind == SelectorKind::Any) return Variant{};
  if (is_true_form) {
    if (kind == SelectorKind::Literal)
      return one(extract_condition_name_value(entry_text(selector, "value"_t), false, context));
    if (kind == SelectorKind::Condition && !selector.contains("operator"_t))
      return one(parse_relational_text(entry_text(selector, "text"_t), context));
    return unmodelled(Reason::TrueSelectorType, shown_type(type));
  }
  if (kind == SelectorKind::Condition) return unmodelled(Reason::CompoundWhen);
  if (!Text::accepts(subject.get())) return unmodelled(Reason::ComputedSubject);
  const Text name = Text::adopt(subject.get());
  const Any resolved = context.index.resolve(Text(strip(name.view())));
  if (resolved.is_none()) return unmodelled(Reason::UnresolvableSubject, name.view());
  if (!is_boundary_fed(resolved, context.fed_names)) {
    return unmodelled(Reason::NotBoundaryFed,
                      str_of(attribute_of(attribute_of(resolved, "spec"_t), "qualified_name"_t)).view());
  }
  const auto constraint = [&](std::string_view op, const Text& value) {
    return make<FieldConstraint>(
        {.resolved = resolved, .op = Text(op), .values = nb::make_tuple(value), .origin = context.origin});
  };
  if (kind == SelectorKind::Literal) return Variant{constraint("eq", entry_text(selector, "value"_t))};
  if (kind == SelectorKind::Range)
    return Variant{constraint("ge", entry_text(selector, "start"_t)),
                   constraint("le", entry_text(selector, "end"_t))};
  return unmodelled(Reason::UnrecognizedSelector, shown_type(type));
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

void extract_evaluate(const Decision& decision) {
  const auto& statement = *as<EvaluateStatement>(*decision.statement);
  Branch branch{decision};
  if (statement.subjects.size() != 1) {
    branch.unsupported.add("", statement.subjects.empty() ? Reason::NoSubject : Reason::SeveralSubjects);
    return branch.record();
  }
  const Any subject = statement.subjects.front();
  const Text subject_text = text_or_none(subject);
  const bool is_true_form =
      !subject_text.is_none() && equals_ignoring_case(strip(subject_text.view()), "TRUE");
  const std::string line = line_text(statement.location);
  bool any_when_unsupported = false;
  const auto clauses = statement.when_clauses.snapshot();
  for (std::size_t n = 1; n <= clauses.size(); ++n) {
    const auto constraints =
        extract_evaluate_selector(clauses[n - 1]->selectors, subject, is_true_form,
                                  branch.context(concat("EVALUATE@", line, "/WHEN#", n)));
    if (!constraints) {
      any_when_unsupported = true;
      continue;
    }
    branch.arms.set(Text(concat("WHEN_", n)), list_of(*constraints));
  }
  if (statement.default_when) {
    if (any_when_unsupported) branch.unsupported.add("WHEN OTHER", Reason::PriorWhenUnsupported);
    branch.arms.set("WHEN_OTHER"_t, List<Any>());
  }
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
  for (const Text& name : condition_field_names(tree)) {
    const std::string flag(name.upper().view());
    const auto found = flags.find(flag);
    if (found == flags.end() || found->second.empty()) continue;
    // Only the first file that sets the flag is tried.
    if (const Any ref = find_read_boundary_ref(boundary_report, found->second.front()); !ref.is_none()) {
      report.sequence_constraints.append(
          make<SequenceConstraint>({.boundary = ref, .length = {}, .origin = origin}));
      return;
    }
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
      if (!move) continue;
      for (const Text& target : move->targets.snapshot()) {
        const std::string flag(target.upper().view());
        flags[flag].push_back(read->file_name);
      }
    }
  }
  return flags;
}

}  // namespace fernwick

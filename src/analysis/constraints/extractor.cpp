#include "analysis/constraints/extractor.hpp"

#include "models/program/program.hpp"
#include "models/statements/control.hpp"
#include "models/statements/kinds.hpp"
#include "models/statements/walk.hpp"

namespace fernwick {
namespace {

FedNames boundary_fed_names(const Any& boundary_report) {
  FedNames names;
  const auto feeds = [](nb::handle direction) {
    const Text text = text_or_none(nb::borrow(direction));
    return text == "IN" || text == "BIDIRECTIONAL";
  };
  for (nb::handle boundary : nb::iter(nb::getattr(boundary_report.get(), "boundaries"))) {
    if (feeds(nb::getattr(boundary, "direction"))) {
      for (nb::handle name : nb::iter(nb::getattr(boundary, "record_names")))
        names.add(str_of(nb::borrow(name)).view());
    }
    for (nb::handle argument : nb::iter(nb::getattr(boundary, "call_args"))) {
      if (feeds(nb::getattr(argument, "direction")))
        names.add(str_of(nb::object(nb::getattr(argument, "name"))).view());
    }
  }
  return names;
}

/// The extractor that a Python subclass gives for `name`, if it gives one.
template <class... Arguments>
bool replaced(const Object& extractor, const Text& name, const Decision& decision, const Arguments&... more) {
  if (!extractor.overrides(name)) return false;
  call_method(extractor.self(), name, decision.statement, decision.paragraph, decision.index.object(),
              decision.fed_names.python(), decision.report, more...);
  return true;
}

}  // namespace

Ref<ConstraintReport> ConstraintExtractor::extract(const Ref<CobolProgram>& program,
                                                   const LayoutIndexArg& index,
                                                   const BoundaryReportArg& boundary_report) {
  auto report = make<ConstraintReport>();
  const auto procedure = program->procedure_division();
  if (!procedure) return report;
  const FedNames fed_names = boundary_fed_names(boundary_report);
  const EndOfFileFlags flags = collect_eof_flags(*program);
  const LayoutView layout(index);
  for (const auto& paragraph : paragraphs_in(*procedure, ParagraphOrder::OutsideFirst)) {
    walk_statements(paragraph->statements, BodyOrder::Declared, [&](const Site& site) {
      const Decision decision{site.statement, paragraph->paragraph_name, layout, fed_names, report};
      const ASTNode& statement = *site.statement;
      if (const auto* test = as<IfStatement>(statement); test && test->condition) {
        if (!replaced(*this, "_extract_if"_t, decision)) extract_if(decision);
      } else if (as<EvaluateStatement>(statement)) {
        if (!replaced(*this, "_extract_evaluate"_t, decision)) extract_evaluate(decision);
      } else if (as<SearchStatement>(statement)) {
        if (!replaced(*this, "_extract_search"_t, decision)) extract_search(decision);
      } else if (const auto* loop = as<PerformStatement>(statement);
                 loop && perform_kind(loop->perform_type) == PerformKind::Until && loop->until_condition) {
        if (!replaced(*this, "_extract_perform_until"_t, decision, nb::none(), boundary_report))
          extract_perform_until(decision, flags, boundary_report);
      }
    });
  }
  return report;
}

void bind_extractor(nb::module_& module) {
  // Each arm extractor on its own, as a subclass that replaces one may call the others.
  const auto arm = [](void (*extractor)(const Decision&)) {
    return [extractor](const Ref<ASTNode>& statement, const OptText& paragraph_name, const Any& index,
                       const Any& fed_names, const Ref<ConstraintReport>& report) {
      const LayoutView layout(index);
      const FedNames fed = FedNames::of(fed_names);
      extractor({statement, paragraph_name, layout, fed, report});
    };
  };
  bind_class<ConstraintExtractor>(
      module, "ConstraintExtractor",
      "States, for each arm of each IF, EVALUATE and SEARCH, what values of the fields "
      "that boundaries feed lead into it, and ties end-of-file loops to their READs.")
      .def(Init<>())
      .def("extract", &ConstraintExtractor::extract, "ast"_a, "index"_a, "boundary_report"_a,
           "The constraints of the program's decisions, given its `ProgramLayoutIndex` and its "
           "`BoundaryReport`.")
      .def_static("_extract_if", arm(&extract_if), "statement"_a, "paragraph_name"_a, "index"_a,
                  "fed_names"_a, "report"_a)
      .def_static("_extract_evaluate", arm(&extract_evaluate), "statement"_a, "paragraph_name"_a, "index"_a,
                  "fed_names"_a, "report"_a)
      .def_static("_extract_search", arm(&extract_search), "statement"_a, "paragraph_name"_a, "index"_a,
                  "fed_names"_a, "report"_a);
}

}  // namespace fernwick

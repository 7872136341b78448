/*
 * Finds the decisions of one program and records, for their arms, what boundary-fed fields must
 * hold. The names that boundaries feed and the end-of-file flags are gathered first; the walk over
 * the paragraphs then wraps each decision it recognizes in a Decision and hands it to one
 * extractor, the C++ function or the Python method that replaces it. Extractors return nothing:
 * they share one report and add to it in place. The binding code offers the same C++ extractors to
 * Python, so fed names and flags are converted in both directions at that border.
 */
#include "analysis/constraints/extractor.hpp"

#include "models/program/program.hpp"
#include "models/statements/control.hpp"
#include "models/statements/kinds.hpp"
#include "models/statements/walk.hpp"

namespace fernwick {
namespace {

// Reads the report through Python attributes, so an object of the same shape serves as well. For
// example, an inbound CICS boundary with status field ws-st and record name cust-rec yields WS-ST,
// DFHEIBLK and CUST-REC.
FedNames boundary_fed_names(const Any& boundary_report) {
  FedNames names;
  const auto feeds = [](nb::handle direction) {
    const Text text = text_or_none(nb::borrow(direction));
    return text == "IN" || text == "BIDIRECTIONAL";
  };
  for (nb::handle boundary : nb::iter(nb::getattr(boundary_report.get(), "boundaries"))) {
    // Whatever the direction of its data, each operation sets its status.
    if (const Text status = text_or_none(nb::getattr(boundary, "status_field")); !status.empty())
      names.add(status.view());
    // DB2 fills the SQL communication area after every SQL statement; CICS fills the EXEC interface block
    // before the program runs and after every command.
    const Text category = text_or_none(nb::getattr(nb::getattr(boundary, "ref"), "category"));
    if (category == "SQL") names.add("SQLCA");
    if (category == "CICS") names.add("DFHEIBLK");
    if (feeds(nb::getattr(boundary, "direction"))) {
      for (nb::handle name : nb::iter(nb::getattr(boundary, "record_names")))
        names.add(str_of(nb::borrow(name)).view());
    }
    // An argument carries its own direction, tested apart from that of the boundary, so a boundary
    // that is itself outbound can still feed the program through one argument.
    for (nb::handle argument : nb::iter(nb::getattr(boundary, "call_args"))) {
      if (feeds(nb::getattr(argument, "direction")))
        names.add(str_of(nb::object(nb::getattr(argument, "name"))).view());
    }
  }
  return names;
}

// For a subclass: each flag with the files of the READs that set it, in source order.
nb::dict python_flags(const EndOfFileFlags& flags) {
  nb::dict map;
  for (const EndOfFileSetting& setting : flags) {
    const nb::str flag(setting.flag.data(), setting.flag.size());
    if (!map.contains(flag)) map[flag] = nb::list();
    nb::list(map[flag]).append(setting.file.to_python());
  }
  return map;
}

// From a subclass, which says which files set a flag but not to what.
EndOfFileFlags flags_of(const Any& map) {
  // Makes one setting for each pair of flag and file: {"eof": ["F1", "F2"]} becomes (EOF, F1) and
  // (EOF, F2), both without a value. The flag is upper-cased here because EndOfFileSetting
  // promises it.
  EndOfFileFlags flags;
  for (nb::handle flag : nb::iter(map.get())) {
    const std::string name(from_python<Text>(flag).upper().view());
    for (nb::handle file : nb::iter(nb::object(map.get()[flag])))
      flags.push_back({name, text_or_none(nb::borrow(file)), {}});
  }
  return flags;
}

}  // namespace

Ref<ConstraintReport> ConstraintExtractor::extract(const Ref<CobolProgram>& program,
                                                   const LayoutIndexArg& index,
                                                   const BoundaryReportArg& boundary_report) {
  auto report = make<ConstraintReport>();
  const auto procedure = program->procedure_division();
  // A program without a PROCEDURE DIVISION has no decisions and gets an empty report, not an
  // error.
  if (!procedure) return report;
  const FedNames fed_names = boundary_fed_names(boundary_report);
  // Collected from the whole program before the walk starts, since a loop may stand ahead of the
  // READ that sets its flag, as when the READ is in a paragraph that the loop performs.
  const EndOfFileFlags flags = collect_eof_flags(*program);
  const LayoutView layout(index);
  for (const auto& paragraph : paragraphs_in(*procedure, ParagraphOrder::OutsideFirst)) {
    walk_statements(paragraph->statements, BodyOrder::Declared, [&](const Site& site) {
      // A Decision holds nothing but references, to the site, the paragraph and the locals of this
      // call, so an extractor must not keep it after it returns.
      const Decision decision{site.statement, paragraph->paragraph_name, layout, fed_names, report};
      const ASTNode& statement = *site.statement;
      // A Python subclass may replace any of the arm extractors.
      const auto dispatch = [&](const Text& name, void (*extractor)(const Decision&)) {
        // Without a replacement the work stays in C++. A replacement gets the original index, not
        // the LayoutView, and the fed names as a Python set.
        if (!overrides(name)) return extractor(decision);
        call_method(self(), name, site.statement, paragraph->paragraph_name, index, fed_names.python(),
                    report);
      };
      // An IF without a condition fails this test and reaches no extractor.
      if (const auto* test = as<IfStatement>(statement); test && test->condition) {
        dispatch("_extract_if"_t, &extract_if);
      } else if (as<EvaluateStatement>(statement)) {
        dispatch("_extract_evaluate"_t, &extract_evaluate);
      } else if (as<SearchStatement>(statement)) {
        dispatch("_extract_search"_t, &extract_search);
      } else if (const auto* loop = as<PerformStatement>(statement);
                 loop && perform_kind(loop->perform_type) == PerformKind::Until && loop->until_condition) {
        // This extractor does not fit dispatch, whose function pointer takes the decision alone:
        // it also needs the flags and the boundary report.
        if (!overrides("_extract_perform_until"_t)) {
          extract_perform_until(decision, flags, boundary_report);
        } else {
          call_method(self(), "_extract_perform_until"_t, site.statement, paragraph->paragraph_name, index,
                      fed_names.python(), python_flags(flags), boundary_report, report);
        }
      }
    });
  }
  return report;
}

void bind_extractor(nb::module_& module) {
  // Each arm extractor on its own, as a subclass that replaces one may call the others.
  const auto arm = [](void (*extractor)(const Decision&)) {
    // The function pointer is captured by value because the lambda outlives the call of `arm` that
    // made it.
    return [extractor](const Ref<ASTNode>& statement, const OptText& paragraph_name, const Any& index,
                       const Any& fed_names, const Ref<ConstraintReport>& report) {
      // The view and the set are named locals because the Decision built below refers to them
      // until the extractor returns. Both are made anew for each call from Python.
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
                  "fed_names"_a, "report"_a)
      .def_static(
          "_extract_perform_until",
          [](const Ref<ASTNode>& statement, const OptText& paragraph_name, const Any& index,
             const Any& fed_names, const Any& eof_flags, const Any& boundary_report,
             const Ref<ConstraintReport>& report) {
            const LayoutView layout(index);
            const FedNames fed = FedNames::of(fed_names);
            // The settings rebuilt from the Python mapping have no values, so the C++ extractor
            // learns here which files set a flag, but not what was moved to it.
            extract_perform_until({statement, paragraph_name, layout, fed, report}, flags_of(eof_flags),
                                  boundary_report);
          },
          "statement"_a, "paragraph_name"_a, "index"_a, "fed_names"_a, "eof_flags"_a, "boundary_report"_a,
          "report"_a);
}

}  // namespace fernwick

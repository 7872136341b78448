/*
 * Turns the reachability kept on a program into a report of the procedures that never run, and
 * binds the analyzer and its report types for Python.
 */
#include "analysis/program_flow/dead_code.hpp"

#include "analysis/program_flow/analyzer.hpp"

namespace fernwick {

Ref<DeadCodeReport> DeadCodeAnalyzer::analyze(const Ref<CobolProgram>& program) const {
  // This builds the flow graph only when the program keeps no reachability for its present tree,
  // and either way gives the warnings of the graph's limits again.
  const std::shared_ptr<const Reachability> flow = reachability_of(*program);
  auto report = make<DeadCodeReport>({.program_name = program->program_name,
                                      .total_procedures = static_cast<std::int64_t>(flow->procedures)});
  // Code that was never read in could perform or go to any of them.
  const bool code_missing = any_of(program->unexpanded_members, [](const Dict& member) {
    return text_or_none(member.get("division"_t)) == "PROCEDURE";
  });
  // An empty list therefore does not prove that everything runs: with 12 procedures, 3 of them
  // unreachable, and one such member, the report holds a total of 12 and no items.
  if (code_missing) return report;
  for (const auto& [name, location] : flow->unreachable)
    report->dead_items.append(make<DeadCodeItem>({name, location}));
  return report;
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_analysis_dead_code, module) {
  module.doc() = "The procedures of a program that can never run.";
  // Importing the analyzer module also loads the flow graph's models, edges and scanner, which
  // must be there before a graph can be built.
  import_modules({"fernwick.models.program", "fernwick.analysis.program_flow.analyzer"});
  bind_record<DeadCodeItem>(module, "DeadCodeItem",
                            "A section or paragraph that no path of control reaches.");
  bind_record<DeadCodeReport>(module, "DeadCodeReport",
                              "The procedures of a program that never run, out of all it has.");
  bind_class<DeadCodeAnalyzer>(module, "DeadCodeAnalyzer",
                               "Finds the sections and paragraphs that no path of control reaches.")
      .def(Init<>())
      .def("analyze", &DeadCodeAnalyzer::analyze, "ast"_a,
           "The program's `DeadCodeReport`. When code of its PROCEDURE DIVISION was not read in, because "
           "a COPY member was missing, no procedure is reported.");
}

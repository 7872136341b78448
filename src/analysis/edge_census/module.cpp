/*
 * Makes the census available to Python as an extension module with one analyzer class and its
 * record types. Python calls `analyze` with a program tree and its layout index, optionally adds
 * the callee maps by keyword, and gets back a `BoundaryReport`.
 */
#include "analysis/edge_census/census.hpp"

using namespace fernwick;

NB_MODULE(fernwick_analysis_edge_census, module) {
  module.doc() =
      "Where a program touches the outside: files, other programs, DB2, CICS, IMS and the console.";
  // Statement and program classes are bound in these modules. They have to be loaded before a tree
  // made of such objects can be taken apart here.
  import_modules({"fernwick.models.program", "fernwick.models.statements.io",
                  "fernwick.models.statements.control", "fernwick.models.sql_statements",
                  "fernwick.parsers.statements.ibm_exec_statements"});

  // The records are bound before the analyzer, whose method returns one of them.
  bind_census_records(module);
  bind_class<EdgeCensusAnalyzer>(
      module, "EdgeCensusAnalyzer",
      "Lists each boundary of a program with its key, direction, records, status field, "
      "handlers and, for a CALL, the direction of each argument.")
      .def(Init<>())
      .def("analyze", &EdgeCensusAnalyzer::analyze, "ast"_a, "index"_a, nb::kw_only(),
           "callee_indexes"_a = nb::none(), "callee_asts"_a = nb::none(),
           nb::sig("def analyze(self, ast: fernwick.models.program.CobolProgram, index: "
                   "fernwick.generators.data.program_layout.ProgramLayoutIndex, *, callee_indexes: "
                   "dict[str, fernwick.generators.data.program_layout.ProgramLayoutIndex] | None = None, "
                   "callee_asts: dict[str, fernwick.models.program.CobolProgram] | None = None) -> "
                   "BoundaryReport"),
           "The boundaries of the program, in the order of its paragraphs and statements. `index` is its "
           "`ProgramLayoutIndex`; the callee maps, from program names in any case to the called program's "
           "index and tree, let CALL arguments be judged by what the called program does with them. Dynamic "
           "CALLs learn their possible targets.");
}

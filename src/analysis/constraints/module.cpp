/*
 * Defines the Python extension module that offers the constraint records and their extractor.
 */
#include "analysis/constraints/extractor.hpp"
#include "analysis/constraints/records.hpp"

using namespace fernwick;

NB_MODULE(fernwick_analysis_constraints, module) {
  module.doc() = "The values of boundary-fed fields that lead into each arm of a program's decisions.";
  // Loaded before the bindings, whose fields and arguments refer to Python types from these
  // modules.
  import_modules({"fernwick.models.program", "fernwick.models.statements.io",
                  "fernwick.models.statements.control", "fernwick.models.statements.data",
                  "fernwick.analysis.edge_census"});
  // The records come first because the signatures of the extractor mention ConstraintReport.
  bind_constraint_records(module);
  bind_extractor(module);
}

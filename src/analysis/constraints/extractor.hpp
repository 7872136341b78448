#pragma once

#include "analysis/constraints/conditions.hpp"
#include "models/program/program.hpp"

namespace fernwick {

/// What the AT END clause of a READ sets: a flag, upper-cased, moved a value (as written, None when not
/// known) or, for a condition name set to true, the condition name itself.
struct EndOfFileSetting {
  std::string flag;
  OptText file, value;
};
/// Every such setting, in source order.
using EndOfFileFlags = std::vector<EndOfFileSetting>;

/// What one decision point needs to know to record its arms.
struct Decision {
  const Ref<ASTNode>& statement;
  const OptText& paragraph;
  const LayoutView& index;
  const FedNames& fed_names;
  const Ref<ConstraintReport>& report;
};

void extract_if(const Decision& decision);
void extract_evaluate(const Decision& decision);
void extract_search(const Decision& decision);
void extract_perform_until(const Decision& decision, const EndOfFileFlags& flags, const Any& boundary_report);

EndOfFileFlags collect_eof_flags(CobolProgram& program);

/// The census of the same program, or an object like it.
using BoundaryReportArg = Like<"fernwick.analysis.edge_census.BoundaryReport", "boundaries">;

/// Walks the PROCEDURE DIVISION and hands each decision to its arm extractor, which a Python subclass
/// may replace.
class ConstraintExtractor : public Object {
 public:
  Ref<ConstraintReport> extract(const Ref<CobolProgram>& program, const LayoutIndexArg& index,
                                const BoundaryReportArg& boundary_report);
};

void bind_extractor(nb::module_& module);

}  // namespace fernwick

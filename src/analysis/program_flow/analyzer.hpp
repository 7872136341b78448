#pragma once

#include "analysis/program_flow/models.hpp"
#include "models/program/program.hpp"

namespace fernwick {

/// The flow graph of a program, as `ProgramFlowAnalyzer` gives it. The modules of the flow graph must be
/// loaded.
Ref<ProgramFlowReport> analyze_program_flow(CobolProgram& program);

/// What other analyses take from a program's flow graph. Each graph built keeps one on its program, until the
/// tree changes.
struct Reachability {
  std::vector<std::pair<Text, Location>> unreachable;  ///< The procedures that never run, in source order.
  std::size_t procedures = 0;
  std::vector<Text> warnings;  ///< Of the limits that the graph met.
};

/// The reachability of the program's procedures: from the graph built last for its tree, or from a new one.
/// The warnings of that graph are given again.
std::shared_ptr<const Reachability> reachability_of(CobolProgram& program);

}  // namespace fernwick

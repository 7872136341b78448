#pragma once

#include "analysis/program_flow/models.hpp"
#include "models/program/program.hpp"

namespace fernwick {

/// The flow graph of a program, as `ProgramFlowAnalyzer` gives it. The modules of the flow graph must be
/// loaded.
Ref<ProgramFlowReport> analyze_program_flow(CobolProgram& program);

}  // namespace fernwick

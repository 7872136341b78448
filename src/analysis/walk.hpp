#pragma once

#include "models/program/program.hpp"
#include "models/statements/walk.hpp"

// The procedures that the analyses walk.
namespace fernwick {

/// The paragraphs outside any section, then those of each section.
std::vector<Ref<CobolParagraph>> all_paragraphs(const CobolDivision& procedure_division);

}  // namespace fernwick

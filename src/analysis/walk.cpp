/*
 * Flattens a procedure division into one vector: a copy of its own paragraphs, then each section's
 * appended in order.
 */
#include "analysis/walk.hpp"

namespace fernwick {

std::vector<Ref<CobolParagraph>> all_paragraphs(const CobolDivision& procedure_division) {
  auto paragraphs = procedure_division.paragraphs.snapshot();
  for (const auto& section : procedure_division.section_nodes()) {
    for (const auto& paragraph : section->paragraphs) paragraphs.push_back(paragraph);
  }
  return paragraphs;
}

}  // namespace fernwick

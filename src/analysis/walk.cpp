#include "analysis/walk.hpp"

#include "models/statements/control.hpp"

namespace fernwick {

std::vector<Ref<CobolParagraph>> all_paragraphs(const CobolDivision& procedure_division) {
  auto paragraphs = procedure_division.paragraphs.snapshot();
  for (const auto& section : procedure_division.section_nodes()) {
    for (const auto& paragraph : section->paragraphs) paragraphs.push_back(paragraph);
  }
  return paragraphs;
}

std::vector<OptNodes> nested_statement_lists(const ASTNode& statement) {
  std::vector<OptNodes> lists;
  const auto add = [&](OptNodes list) {
    if (!list.empty()) lists.push_back(std::move(list));
  };
  for (const Clause clause : all_clauses()) add(clause_of(statement, clause));
  if (const auto* evaluate = as<EvaluateStatement>(statement)) {
    for (const auto& branch : evaluate->when_clauses) add(branch->statements);
    if (evaluate->default_when) add(evaluate->default_when->statements);
  } else if (const auto* search = as<SearchStatement>(statement)) {
    for (const Any& branch : search->when_clauses) {
      if (Dict::accepts(branch.get()))
        add(list_or_none<ASTNode>(Dict::adopt(branch.get()).get("statements"_t)));
    }
  }
  return lists;
}

}  // namespace fernwick

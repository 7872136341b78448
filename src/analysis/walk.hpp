#pragma once

#include "models/node_core/walk.hpp"
#include "models/program/program.hpp"

// The walk over procedures and statements that the analyses share.
namespace fernwick {

/// The paragraphs outside any section, then those of each section.
std::vector<Ref<CobolParagraph>> all_paragraphs(const CobolDivision& procedure_division);

/// The non-empty lists of statements that a statement holds itself, not copies: its clauses in the order
/// of `Clause`, then the branches of an EVALUATE or a SEARCH.
std::vector<OptNodes> nested_statement_lists(const ASTNode& statement);

/// A statement and where it stands.
struct Site {
  const Ref<ASTNode>& statement;
  const ListReader<ASTNode>& siblings;  ///< The very list that holds it.
  std::size_t position;
};

/// Calls `visit(site)` for each statement of the list and each one nested in them, in pre-order. Keeps its
/// own stack.
void walk_statements(const Nodes& statements, auto&& visit) {
  struct Level {
    OptNodes list;
    std::size_t next;
    std::size_t depth;
  };
  std::vector<Level> levels{{statements, 0, 0}};
  while (!levels.empty()) {
    check_interrupt();
    if (levels.back().next >= levels.back().list.size()) {
      levels.pop_back();
      continue;
    }
    const Level level = levels.back();
    ++levels.back().next;
    const Ref<ASTNode> statement = level.list[level.next];
    visit(Site{statement, level.list, level.next});

    const auto nested = nested_statement_lists(*statement);
    // Only a statement that Python code has put into its own body gets this far.
    if (level.depth >= limits::statement_depth) throw_too_deep();
    for (auto list = nested.rbegin(); list != nested.rend(); ++list)
      levels.push_back({*list, 0, level.depth + 1});
  }
}

}  // namespace fernwick

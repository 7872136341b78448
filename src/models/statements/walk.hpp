#pragma once

#include <vector>

#include "models/statements/base.hpp"
#include "support/guard.hpp"

// The one walk over the statements nested in others. Which fields of a class hold statements comes from
// its field table; a node that Python code has given attributes of its own is read by attribute name.
namespace fernwick {

/// The orders in which the nested statement lists of one statement are taken.
enum class BodyOrder {
  Declared,    ///< As `Clause` declares them: THEN, ELSE and inline bodies, handlers, then branches.
  Collection,  ///< The program's list of all statements: handlers, branches, then THEN, ELSE and inline.
  Flow,        ///< The flow graph's: branches, then handlers from AT END to ON EXCEPTION, then the rest.
};

/// One list of statements nested in a statement, which the statement holds itself: not a copy.
struct Body {
  Clause clause;
  OptNodes statements;
};

/// The clauses in the order that `order` takes them.
std::span<const Clause> clauses_in(BodyOrder order);

/// The non-empty lists of statements that a statement holds, one for each branch of `When`.
std::vector<Body> bodies_of(const ASTNode& statement, BodyOrder order);

/// The same for an object that is no node of ours but looks like one, read by attribute name.
std::vector<Body> bodies_of_object(const Any& object, BodyOrder order);

/// A statement and where it stands.
struct Site {
  const Ref<ASTNode>& statement;
  const ListReader<ASTNode>& siblings;  ///< The very list that holds it.
  std::size_t position;
};

/// Calls `visit(site)` for each statement of the list and each one nested in them, in pre-order, with
/// the bodies of each statement in `order`. Keeps its own stack.
void walk_statements(const Nodes& statements, BodyOrder order, auto&& visit) {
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

    const auto bodies = bodies_of(*statement, order);
    // Only a statement that Python code has put into its own body gets this far.
    if (level.depth >= limits::statement_depth) throw_too_deep();
    for (auto body = bodies.rbegin(); body != bodies.rend(); ++body)
      levels.push_back({body->statements, 0, level.depth + 1});
  }
}

}  // namespace fernwick

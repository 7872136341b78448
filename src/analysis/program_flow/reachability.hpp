#pragma once

#include <cstddef>
#include <optional>
#include <vector>

// Which procedures can run, and which PERFORM one another in a ring, over a program's procedures in source
// order. Plain C++: the flow analysis builds the graph, and any analysis that needs the answer can too.
namespace fernwick {

/// The procedures by their place in source order, and how control passes between them.
struct ProcedureGraph {
  /// A PERFORM, or a SORT or MERGE procedure: control enters at `first` and comes back at the end of `last`.
  struct Perform {
    std::size_t first, last;
  };
  /// Where control starts: a program entry runs on to the end, a declarative section returns at `returns_at`.
  struct Root {
    std::size_t procedure;
    std::optional<std::size_t> returns_at;
  };

  explicit ProcedureGraph(std::size_t count) : falls_to(count), jumps_to(count), performs(count) {}

  std::size_t size() const { return falls_to.size(); }

  std::vector<std::vector<std::size_t>>
      falls_to;  ///< Where control goes when the procedure's end is reached.
  std::vector<std::vector<std::size_t>> jumps_to;  ///< GO TO, in all its forms, and ALTER.
  std::vector<std::vector<Perform>> performs;
  std::vector<std::vector<std::size_t>> contains;  ///< The paragraphs of a section, when it has any.
  std::vector<Root> roots;
};

/// For each procedure, whether some path from a root runs it. The end of a performed range returns, so a
/// procedure that is only performed does not let control fall into the next one.
std::vector<bool> reachable_procedures(const ProcedureGraph& graph);

/// The rings of procedures that perform themselves, through each other or through the sections that hold
/// them, each in the order one performs the next. One ring for each knot of them.
std::vector<std::vector<std::size_t>> perform_cycles(const ProcedureGraph& graph);

}  // namespace fernwick

#include "analysis/program_flow/reachability.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "support/guard.hpp"

namespace fernwick {

std::vector<bool> reachable_procedures(const ProcedureGraph& graph) {
  const std::size_t count = graph.size();
  // Control stands at a procedure while a range is active that returns at the end of another, or at none.
  // Each such end is a context, numbered as it is first met; number 0 runs on to the end of the program.
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> context_of(count, none);
  std::vector<std::size_t> context_end{none};
  const auto context = [&](std::optional<std::size_t> returns_at) -> std::size_t {
    if (!returns_at || *returns_at >= count) return 0;
    std::size_t& number = context_of[*returns_at];
    if (number == none) {
      number = context_end.size();
      context_end.push_back(*returns_at);
    }
    return number;
  };
  // The states met: those of the run to the end in a row of their own, the others, which are few in most
  // contexts, by context and procedure. A row for each context would grow as the square of the program.
  std::vector<bool> seen_to_end(count, false);
  std::unordered_set<std::uint64_t> seen;

  std::vector<std::pair<std::size_t, std::size_t>> work;
  std::vector<bool> reached(count, false);
  // Past this many states a program would take too long to follow through every context; a state in the
  // run to the end stops at no range's end, so merging into it can only find more procedures reachable.
  const std::size_t budget = std::max<std::size_t>(limits::flow_states, 16 * count);
  std::size_t states_made = 0;
  const auto enter = [&](std::size_t procedure, std::size_t in_context) {
    if (procedure >= count) return;
    if (states_made >= budget) in_context = 0;
    if (in_context == 0) {
      if (seen_to_end[procedure]) return;
      seen_to_end[procedure] = true;
    } else if (!seen.insert(static_cast<std::uint64_t>(in_context) * count + procedure).second) {
      return;
    }
    ++states_made;
    reached[procedure] = true;
    work.emplace_back(procedure, in_context);
  };
  for (const auto& root : graph.roots) enter(root.procedure, context(root.returns_at));
  while (!work.empty()) {
    check_interrupt();
    const auto [procedure, in_context] = work.back();
    work.pop_back();
    for (const std::size_t target : graph.jumps_to[procedure]) enter(target, in_context);
    for (const auto& perform : graph.performs[procedure]) enter(perform.first, context(perform.last));
    if (procedure == context_end[in_context]) continue;
    for (const std::size_t next : graph.falls_to[procedure]) enter(next, in_context);
  }
  return reached;
}

namespace {

// Who performs whom: a range runs each of its procedures, and a section its paragraphs. The procedures are
// the first `count` nodes; above them stands a segment tree, whose nodes lead to the procedures of their
// span, so that a range costs a few links however long it is.
struct PerformLinks {
  std::size_t count, leaves;
  std::vector<std::vector<std::size_t>> links;

  bool is_procedure(std::size_t node) const { return node < count; }
};

PerformLinks perform_links(const ProcedureGraph& graph) {
  const std::size_t count = graph.size();
  std::size_t leaves = 1;
  while (leaves < count) leaves *= 2;
  // Tree node k (1 <= k < leaves) stands at count + k; leaf k >= leaves is procedure k - leaves.
  PerformLinks made{count, leaves, std::vector<std::vector<std::size_t>>(count + leaves)};
  const auto node_of = [&](std::size_t k) { return k >= leaves ? k - leaves : count + k; };
  for (std::size_t k = 1; k < leaves; ++k) {
    for (const std::size_t child : {2 * k, 2 * k + 1}) {
      if (child < leaves || child - leaves < count) made.links[count + k].push_back(node_of(child));
    }
  }
  const auto link_range = [&](std::size_t from, std::size_t first, std::size_t last) {
    std::size_t low = first + leaves, high = last + leaves + 1;
    while (low < high) {
      if (low & 1) made.links[from].push_back(node_of(low++));
      if (high & 1) made.links[from].push_back(node_of(--high));
      low /= 2;
      high /= 2;
    }
  };
  for (std::size_t from = 0; from < count; ++from) {
    for (const auto& perform : graph.performs[from]) {
      if (perform.first >= count) continue;
      link_range(from, perform.first, std::min(std::max(perform.last, perform.first), count - 1));
    }
    if (from < graph.contains.size()) {
      for (const std::size_t paragraph : graph.contains[from])
        if (paragraph < count) made.links[from].push_back(paragraph);
    }
  }
  return made;
}

// Tarjan's strongly connected components, with a stack of its own.
std::vector<std::vector<std::size_t>> components(const std::vector<std::vector<std::size_t>>& links) {
  const std::size_t count = links.size();
  constexpr std::size_t unvisited = static_cast<std::size_t>(-1);
  std::vector<std::size_t> index(count, unvisited), low(count, 0);
  std::vector<bool> on_stack(count, false);
  std::vector<std::size_t> stack;
  std::vector<std::vector<std::size_t>> found;
  std::size_t next_index = 0;
  struct Frame {
    std::size_t node, edge;
  };
  for (std::size_t start = 0; start < count; ++start) {
    if (index[start] != unvisited) continue;
    std::vector<Frame> frames{{start, 0}};
    index[start] = low[start] = next_index++;
    stack.push_back(start);
    on_stack[start] = true;
    while (!frames.empty()) {
      check_interrupt();
      Frame& frame = frames.back();
      const std::size_t node = frame.node;
      if (frame.edge < links[node].size()) {
        const std::size_t next = links[node][frame.edge++];
        if (index[next] == unvisited) {
          index[next] = low[next] = next_index++;
          stack.push_back(next);
          on_stack[next] = true;
          frames.push_back({next, 0});
        } else if (on_stack[next]) {
          low[node] = std::min(low[node], index[next]);
        }
        continue;
      }
      if (low[node] == index[node]) {
        std::vector<std::size_t> component;
        std::size_t member;
        do {
          member = stack.back();
          stack.pop_back();
          on_stack[member] = false;
          component.push_back(member);
        } while (member != node);
        found.push_back(std::move(component));
      }
      frames.pop_back();
      if (!frames.empty()) low[frames.back().node] = std::min(low[frames.back().node], low[node]);
    }
  }
  return found;
}

// The shortest ring through `start` that stays inside the component.
std::vector<std::size_t> ring_through(std::size_t start, const std::vector<bool>& inside,
                                      const std::vector<std::vector<std::size_t>>& links) {
  std::unordered_map<std::size_t, std::size_t> came_from;
  std::vector<std::size_t> frontier{start};
  for (std::size_t i = 0; i < frontier.size(); ++i) {
    const std::size_t node = frontier[i];
    for (const std::size_t next : links[node]) {
      if (!inside[next]) continue;
      if (next == start) {
        std::vector<std::size_t> ring{node};
        while (ring.back() != start) ring.push_back(came_from.at(ring.back()));
        std::ranges::reverse(ring);
        return ring;
      }
      if (came_from.emplace(next, node).second) frontier.push_back(next);
    }
  }
  return {};
}

}  // namespace

std::vector<std::vector<std::size_t>> perform_cycles(const ProcedureGraph& graph) {
  const PerformLinks made = perform_links(graph);
  const auto& links = made.links;
  std::vector<std::vector<std::size_t>> rings;
  std::vector<bool> inside(links.size(), false);
  for (const auto& component : components(links)) {
    std::vector<std::size_t> procedures;
    for (const std::size_t node : component)
      if (made.is_procedure(node)) procedures.push_back(node);
    if (procedures.empty()) continue;
    const std::size_t first = std::ranges::min(procedures);
    for (const std::size_t node : component) inside[node] = true;
    std::vector<std::size_t> ring = ring_through(first, inside, links);
    for (const std::size_t node : component) inside[node] = false;
    // A lone procedure is a ring only when it performs itself.
    std::erase_if(ring, [&](std::size_t node) { return !made.is_procedure(node); });
    if (!ring.empty()) rings.push_back(std::move(ring));
  }
  std::ranges::sort(rings);
  return rings;
}

}  // namespace fernwick

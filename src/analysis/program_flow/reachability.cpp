#include "analysis/program_flow/reachability.hpp"

#include <algorithm>
#include <unordered_map>

#include "support/guard.hpp"

namespace fernwick {

std::vector<bool> reachable_procedures(const ProcedureGraph& graph) {
  const std::size_t count = graph.size();
  constexpr std::size_t to_the_end = static_cast<std::size_t>(-1);
  // Control stands at a procedure while a range is active that returns at the end of another, or at none.
  std::unordered_map<std::size_t, std::vector<bool>> seen;
  std::vector<std::pair<std::size_t, std::size_t>> work;
  std::vector<bool> reached(count, false);
  const auto enter = [&](std::size_t procedure, std::size_t returns_at) {
    if (procedure >= count) return;
    std::vector<bool>& states = seen[returns_at];
    if (states.empty()) states.resize(count, false);
    if (states[procedure]) return;
    states[procedure] = true;
    reached[procedure] = true;
    work.emplace_back(procedure, returns_at);
  };
  for (const auto& root : graph.roots) enter(root.procedure, root.returns_at.value_or(to_the_end));
  while (!work.empty()) {
    check_interrupt();
    const auto [procedure, returns_at] = work.back();
    work.pop_back();
    for (const std::size_t target : graph.jumps_to[procedure]) enter(target, returns_at);
    for (const auto& perform : graph.performs[procedure]) enter(perform.first, perform.last);
    if (procedure == returns_at) continue;
    for (const std::size_t next : graph.falls_to[procedure]) enter(next, returns_at);
  }
  return reached;
}

namespace {

// Who performs whom: a range runs each of its procedures, and a section its paragraphs.
std::vector<std::vector<std::size_t>> perform_links(const ProcedureGraph& graph) {
  const std::size_t count = graph.size();
  std::vector<std::vector<std::size_t>> links(count);
  for (std::size_t from = 0; from < count; ++from) {
    for (const auto& perform : graph.performs[from]) {
      if (perform.first >= count) continue;
      const std::size_t last = std::min(std::max(perform.last, perform.first), count - 1);
      for (std::size_t member = perform.first; member <= last; ++member) links[from].push_back(member);
    }
    if (from < graph.contains.size()) {
      for (const std::size_t paragraph : graph.contains[from])
        if (paragraph < count) links[from].push_back(paragraph);
    }
  }
  return links;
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
  const auto links = perform_links(graph);
  std::vector<std::vector<std::size_t>> rings;
  std::vector<bool> inside(links.size(), false);
  for (const auto& component : components(links)) {
    const std::size_t first = std::ranges::min(component);
    const bool is_ring = component.size() > 1 || std::ranges::count(links[first], first) > 0;
    if (!is_ring) continue;
    for (const std::size_t member : component) inside[member] = true;
    rings.push_back(ring_through(first, inside, links));
    for (const std::size_t member : component) inside[member] = false;
  }
  std::ranges::sort(rings);
  return rings;
}

}  // namespace fernwick

#include "analysis/file_order/graph.hpp"

#include <algorithm>
#include <limits>

namespace fernwick {

// Tarjan's algorithm, with a stack of its own. Paragraphs are the nodes 0 to P - 1, ranges come after.
std::vector<int> range_components(const std::vector<std::vector<int>>& performed_from,
                                  const std::vector<std::vector<int>>& jumps,
                                  const std::vector<std::pair<int, int>>& ranges, std::size_t edge_limit) {
  const int paragraphs = static_cast<int>(performed_from.size());
  std::size_t edges = 0;
  for (const auto& [first, last] : ranges) edges += static_cast<std::size_t>(last - first + 1);
  for (const auto& performed : performed_from) edges += performed.size();
  for (const auto& targets : jumps) edges += targets.size();
  if (edges > edge_limit) return {};

  const int nodes = paragraphs + static_cast<int>(ranges.size());
  const auto successor_count = [&](int node) {
    if (node < paragraphs) return static_cast<int>(performed_from[node].size() + jumps[node].size());
    const auto& [first, last] = ranges[node - paragraphs];
    return last - first + 1;
  };
  const auto successor = [&](int node, int i) {
    if (node >= paragraphs) return ranges[node - paragraphs].first + i;
    const auto& performed = performed_from[node];
    return i < static_cast<int>(performed.size()) ? paragraphs + performed[i]
                                                  : jumps[node][i - static_cast<int>(performed.size())];
  };

  constexpr int unseen = -1;
  std::vector<int> order(nodes, unseen), lowest(nodes), component(nodes, unseen), stack;
  std::vector<std::pair<int, int>> path;  // A node and its next successor.
  int next_order = 0, components = 0;
  for (int root = 0; root < nodes; ++root) {
    if (order[root] != unseen) continue;
    path.emplace_back(root, 0);
    order[root] = lowest[root] = next_order++;
    stack.push_back(root);
    while (!path.empty()) {
      auto& [node, next] = path.back();
      if (next < successor_count(node)) {
        const int to = successor(node, next++);
        if (order[to] == unseen) {
          order[to] = lowest[to] = next_order++;
          stack.push_back(to);
          path.emplace_back(to, 0);
        } else if (component[to] == unseen) {
          lowest[node] = std::min(lowest[node], order[to]);
        }
        continue;
      }
      const int done = node;
      path.pop_back();
      if (!path.empty()) lowest[path.back().first] = std::min(lowest[path.back().first], lowest[done]);
      if (lowest[done] != order[done]) continue;
      for (int member = unseen; member != done;) {
        member = stack.back();
        stack.pop_back();
        component[member] = components;
      }
      ++components;
    }
  }
  return {component.begin() + paragraphs, component.end()};
}

}  // namespace fernwick

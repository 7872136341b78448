#include "analysis/file_order/graph.hpp"

#include <algorithm>
#include <limits>

namespace fernwick {

namespace {

/// A tree of the spans of paragraphs, each node leading to its two halves and the paragraphs at its
/// leaves, so that a range leads to its paragraphs through a few nodes: a range of each paragraph of
/// a long program, and many of them, then take no edge for each paragraph in each.
class Spans {
 public:
  /// Nodes numbered from `first_node`, over paragraphs 0 to `paragraphs` - 1.
  Spans(int paragraphs, int first_node) : paragraphs_(paragraphs), first_node_(first_node) {
    if (paragraphs > 1) build(0, paragraphs - 1);
  }
  int count() const { return static_cast<int>(halves_.size()); }
  std::pair<int, int> halves(int node) const { return halves_[node - first_node_]; }

  /// The nodes and paragraphs that together lead to exactly the paragraphs `first` to `last`.
  void cover(int first, int last, std::vector<int>& out) const {
    int next = 0;
    if (paragraphs_ > 0) descend(0, paragraphs_ - 1, first, last, next, out);
  }

 private:
  int build(int low, int high) {
    if (low == high) return low;
    const int index = static_cast<int>(halves_.size());
    halves_.emplace_back();
    const int middle = low + (high - low) / 2;
    const int left = build(low, middle), right = build(middle + 1, high);
    halves_[index] = {left, right};
    return first_node_ + index;
  }
  void descend(int low, int high, int first, int last, int& next, std::vector<int>& out) const {
    if (low == high) {
      out.push_back(low);
      return;
    }
    const int node = first_node_ + next++;
    const int middle = low + (high - low) / 2;
    if (first <= low && high <= last) {
      out.push_back(node);
      skip(low, middle, next);
      skip(middle + 1, high, next);
      return;
    }
    if (first <= middle) {
      descend(low, middle, first, std::min(last, middle), next, out);
    } else {
      skip(low, middle, next);
    }
    if (last > middle) {
      descend(middle + 1, high, std::max(first, middle + 1), last, next, out);
    } else {
      skip(middle + 1, high, next);
    }
  }
  /// Past the nodes of a span, which has one fewer than it has paragraphs.
  static void skip(int low, int high, int& next) { next += high - low; }

  int paragraphs_, first_node_;
  std::vector<std::pair<int, int>> halves_;
};

}  // namespace

// Tarjan's algorithm, with a stack of its own. Paragraphs are the nodes 0 to P - 1, ranges come after, and
// then the nodes of `Spans`, through which a range leads to its paragraphs.
std::vector<int> range_components(const std::vector<std::vector<int>>& performed_from,
                                  const std::vector<std::vector<int>>& jumps,
                                  const std::vector<std::pair<int, int>>& ranges, std::size_t edge_limit) {
  const int paragraphs = static_cast<int>(performed_from.size());
  std::size_t edges = 0;
  for (const auto& [first, last] : ranges) edges += static_cast<std::size_t>(last - first + 1);
  for (const auto& performed : performed_from) edges += performed.size();
  for (const auto& targets : jumps) edges += targets.size();
  if (edges > edge_limit) return {};

  const int range_count = static_cast<int>(ranges.size());
  const Spans spans(paragraphs, paragraphs + range_count);
  std::vector<std::vector<int>> covers(ranges.size());
  for (int i = 0; i < range_count; ++i) spans.cover(ranges[i].first, ranges[i].second, covers[i]);
  const int nodes = paragraphs + range_count + spans.count();
  const auto successor_count = [&](int node) {
    if (node < paragraphs) return static_cast<int>(performed_from[node].size() + jumps[node].size());
    if (node < paragraphs + range_count) return static_cast<int>(covers[node - paragraphs].size());
    return 2;
  };
  const auto successor = [&](int node, int i) {
    if (node >= paragraphs + range_count) {
      const auto [left, right] = spans.halves(node);
      return i == 0 ? left : right;
    }
    if (node >= paragraphs) return covers[node - paragraphs][i];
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
  return {component.begin() + paragraphs, component.begin() + paragraphs + range_count};
}

}  // namespace fernwick

#pragma once

#include <deque>
#include <memory>

#include "models/node_core/node.hpp"
#include "support/guard.hpp"

namespace fernwick {

/// `add_child` keeps a tree free of cycles, but Python code can put anything into a list. Any cycle holds
/// a step to a node that has another parent, so a walk counts those along its path and gives up with
/// `RecursionError` when there are too many. Gives the count after the step from `parent` to `child`.
inline int count_stray_link(int so_far, const ASTNode& parent, const ASTNode& child) {
  if (child.is_child_of(parent)) return so_far;
  if (so_far >= limits::stray_links) throw_too_deep();
  return so_far + 1;
}

/// A lazy pre-order walk over `children` that keeps its own stack.
class DepthFirst {
 public:
  /// Which nodes are asked for their own `traverse_depth_first` when a Python subclass has one.
  enum Overrides { Everywhere, BelowRoot, IgnoreOverrides };

  DepthFirst(const ASTNode& root, Overrides overrides) : root_(root), overrides_(overrides) {}

  /// Null at the end.
  Ref<ASTNode> next();

  struct Iterator {
    DepthFirst* walk;
    Ref<ASTNode> node;

    const Ref<ASTNode>& operator*() const { return node; }
    void operator++() { node = walk->next(); }
    bool operator==(std::default_sentinel_t) const { return !node; }
  };
  Iterator begin() { return {this, next()}; }
  std::default_sentinel_t end() const { return {}; }

  /// For the collector: each node that the walk holds on to.
  int visit_references(auto visit) const {
    if (const int failed = visit(nb::handle(root_.ptr()))) return failed;
    for (const Level& level : path_) {
      if (const int failed = visit(nb::handle(level.node.ptr()))) return failed;
    }
    return visit(nb::handle(delegate_.ptr()));
  }

 private:
  struct Level {
    Ref<ASTNode> node;
    std::size_t next_child;
    int stray_links;
  };

  Ref<ASTNode> enter(Ref<ASTNode> node, int stray_links, bool may_override);

  Ref<ASTNode> root_;
  Overrides overrides_;
  std::vector<Level> path_;
  Any delegate_;  ///< The iterator of a node that walks its own subtree.
};

/// `for (const Ref<ASTNode>& node : depth_first(root))`: the root and everything below it.
inline DepthFirst depth_first(const ASTNode& root) { return {root, DepthFirst::Everywhere}; }

/// A lazy level-order walk over `children`. A node that stands twice in a list doubles the work of each
/// level below it, so counting stray links would take for ever to find a cycle. Instead each entry knows the
/// nodes that its path reached by stray links: a path that reaches one of them again is a cycle.
class BreadthFirst {
 public:
  explicit BreadthFirst(const ASTNode& root) { queue_.push_back({root, 0, nullptr}); }

  /// Null at the end.
  Ref<ASTNode> next();

  int visit_references(auto visit) const {
    for (const Entry& entry : queue_) {
      if (const int failed = visit(nb::handle(entry.node.ptr()))) return failed;
    }
    return visit(nb::handle(last_.node.ptr()));
  }

 private:
  // Compared by address, never followed.
  struct StrayStep {
    const ASTNode* node;
    std::shared_ptr<const StrayStep> before;
  };
  struct Entry {
    Ref<ASTNode> node;
    int stray_links = 0;
    std::shared_ptr<const StrayStep> strays;
  };

  std::deque<Entry> queue_;
  Entry last_;
};

/// A walk as a Python iterator.
nb::typed<nb::iterator, ASTNode> iterator(DepthFirst walk);
nb::typed<nb::iterator, ASTNode> iterator(BreadthFirst walk);

void bind_walks(nb::module_& module);

}  // namespace fernwick

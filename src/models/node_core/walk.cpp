/*
 * Steps through a tree in pre-order or level order, one node per call, and wraps either walk as a
 * Python iterator. `NodeIterator` forwards `__next__` to the walk it holds and turns a null node
 * into `StopIteration`. Both walks count links to children whose parent is another node, which is
 * how they end on a cyclic tree.
 */
#include "models/node_core/walk.hpp"

#include <variant>

#include "support/bind.hpp"

namespace fernwick {
namespace {

// A node that keeps its own walk, in its metadata say, makes a cycle through the walk's state; so the walk
// shows the collector what it holds.
struct NodeIterator {
  explicit NodeIterator(DepthFirst walk) : walk(std::move(walk)) {}
  explicit NodeIterator(BreadthFirst walk) : walk(std::move(walk)) {}

  std::variant<std::monostate, DepthFirst, BreadthFirst> walk;
  bool is_running = false;

  Ref<ASTNode> next() {
    // As with a generator: an override that the walk calls must not move the same walk on.
    if (std::exchange(is_running, true)) throw_error(PyExc_ValueError, "the walk is already running");
    // Resets the flag on a throw as well. It is declared after the check, so a refused nested call
    // leaves the outer call's flag set.
    struct Done {
      bool& is_running;
      ~Done() { is_running = false; }
    } done{is_running};

    Ref<ASTNode> node = std::visit(
        [](auto& walk) {
          if constexpr (std::same_as<std::decay_t<decltype(walk)>, std::monostate>) {
            return Ref<ASTNode>();
          } else {
            return walk.next();
          }
        },
        walk);
    if (!node) throw nb::stop_iteration();
    return node;
  }

  int visit_references(auto visit) const {
    return std::visit(
        [&](const auto& walk) {
          if constexpr (std::same_as<std::decay_t<decltype(walk)>, std::monostate>) {
            return 0;
          } else {
            return walk.visit_references(visit);
          }
        },
        walk);
  }
  // Drops every reference at once; a later `next` then finds the empty state and stops.
  void clear_references() { walk = std::monostate(); }
};

nb::typed<nb::iterator, ASTNode> iterator_over(auto walk) {
  const auto made = make<NodeIterator>(std::move(walk));
  return nb::borrow<nb::typed<nb::iterator, ASTNode>>(made.ptr());
}

}  // namespace

// Null here means that the node's own iterator has taken over, not that the walk has ended. The
// node is not pushed, so its children are not walked a second time.
Ref<ASTNode> DepthFirst::enter(Ref<ASTNode> node, int stray_links, bool may_override) {
  if (may_override && node->overrides("traverse_depth_first"_t)) {
    delegate_ = nb::iter(call_method(node->self(), "traverse_depth_first"_t));
    return nullptr;
  }
  path_.push_back({node, 0, stray_links});
  return node;
}

Ref<ASTNode> DepthFirst::next() {
  check_interrupt();
  Ref<ASTNode> found;
  if (root_) found = enter(std::exchange(root_, nullptr), 0, overrides_ == Everywhere);

  // For A with children B and C, and D below B, the calls give A, B, D, C: the levels of D and B
  // are popped before C is read.
  while (!found) {
    if (!delegate_.is_none()) {
      const DepthGuard guard;
      if (const auto item = next_item(delegate_.get())) return from_python<Ref<ASTNode>>(*item);
      delegate_ = {};
    } else if (path_.empty()) {
      break;
    } else if (Level& level = path_.back(); level.next_child < level.node->children.size()) {
      // The child is copied and the index advanced first, because `enter` may run Python code that
      // changes the list, or grow `path_` and leave `level` dangling.
      Ref<ASTNode> child = level.node->children[level.next_child++];
      const int stray_links = count_stray_link(level.stray_links, *level.node, *child);
      found = enter(std::move(child), stray_links, overrides_ != IgnoreOverrides);
    } else {
      path_.pop_back();
    }
  }
  return found;
}

Ref<ASTNode> BreadthFirst::next() {
  check_interrupt();
  // Children are queued only on the call after their parent was returned, so the caller's changes
  // to that node's list still count.
  if (const Entry last = std::exchange(last_, {}); last.node) {
    for (const Ref<ASTNode>& child : last.node->children) {
      const int stray_links = count_stray_link(last.stray_links, *last.node, *child);
      if (stray_links == last.stray_links) {
        queue_.push_back({child, stray_links, last.strays});
        continue;
      }
      // Say R holds N and N's list holds R again. The first return to R is recorded as a stray
      // step; the second finds R in the chain and raises.
      for (const StrayStep* step = last.strays.get(); step; step = step->before.get()) {
        if (step->node == child.get()) throw_too_deep();
      }
      queue_.push_back({child, stray_links, std::make_shared<const StrayStep>(child.get(), last.strays)});
    }
  }
  if (queue_.empty()) return nullptr;
  last_ = std::move(queue_.front());
  queue_.pop_front();
  return last_.node;
}

nb::typed<nb::iterator, ASTNode> iterator(DepthFirst walk) { return iterator_over(std::move(walk)); }
nb::typed<nb::iterator, ASTNode> iterator(BreadthFirst walk) { return iterator_over(std::move(walk)); }

void bind_walks(nb::module_& module) {
  bind_class<NodeIterator>(module, "_NodeIterator", "A walk over a tree, in progress.")
      .def("__iter__", [](nb::handle self) { return self; })
      .def("__next__", &NodeIterator::next);
}

}  // namespace fernwick

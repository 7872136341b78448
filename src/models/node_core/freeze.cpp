#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "models/node_core/node.hpp"
#include "support/bind.hpp"
#include "support/collector.hpp"
#include "support/limits.hpp"

// Trees out of the collector's sight. See `ASTNode::freeze`.
namespace fernwick {
namespace {

// Only for a watched instance, which is a node.
ASTNode* node_of(PyObject* object) { return static_cast<ASTNode*>(static_cast<Object*>(payload_of(object))); }

// The root of every frozen tree, for what may hand Python code a part of any of them.
std::unordered_set<ASTNode*>& frozen_roots() {
  static auto& roots = *new std::unordered_set<ASTNode*>;
  return roots;
}

// What a node holds out of the collector's sight, and what that holds, down to what it sees already.
void track_below(PyObject* object) {
  std::vector<PyObject*> pending{object};
  collector::track(object);
  while (!pending.empty()) {
    PyObject* next = pending.back();
    pending.pop_back();
    collector::for_each_referent(
        next,
        [](PyObject* referent, void* context) {
          if (!collector::can_be_tracked(referent) || is_watched(referent) || collector::is_tracked(referent))
            return;
          collector::track(referent);
          static_cast<std::vector<PyObject*>*>(context)->push_back(referent);
        },
        &pending);
  }
}

}  // namespace

// The nodes of a tree, what the tree alone holds, and how many references each node has from the tree. A
// walk may also take what it counts out of the collector's sight, or bring it back.
struct TreeCensus {
  enum class Then { Count, Untrack, Track };

  std::vector<ASTNode*> nodes;  ///< The top first.
  /// The lists, maps and records that one reference from the tree holds, and nothing else.
  std::vector<PyObject*> owned;
  /// What else the tree refers to that the collector can see, a node of another tree among them, with the
  /// references to each from the tree.
  std::unordered_map<PyObject*, std::size_t> foreign;

  /// Finds the nodes: those whose `parent` leads to the top.
  explicit TreeCensus(ASTNode& top) : id_(++counts_) {
    for (std::vector<ASTNode*> pending{&top}; !pending.empty();) {
      ASTNode* node = pending.back();
      pending.pop_back();
      node->census_ = id_;
      node->internal_ = 0;
      nodes.push_back(node);
      for (ASTNode* child = node->first_dependent_; child; child = child->next_dependent_)
        pending.push_back(child);
    }
  }

  /// Counts the references, and does `then` to each node and to what the tree alone holds. `Track` takes
  /// what the tree holds out of sight back into it, and leaves the nodes unfrozen.
  void count(Then then) {
    then_ = then;
    for (ASTNode* node : nodes) {
      if (then == Then::Untrack) {
        collector::untrack(node->self());
        unguarded_ = unguarded_ || !detail::give_watched_dict(node->self().ptr());
      } else if (then == Then::Track) {
        node->frozen_ = false;
        collector::track(node->self());
        detail::drop_watched_dict(node->self().ptr());
      }
      detail::for_each_field_reference(node->self().ptr(), &visit, this);
    }
    // Grows while it is read.
    for (std::size_t i = 0; i < owned.size(); ++i) {
      if (then == Then::Untrack) collector::untrack(owned[i]);
      if (then == Then::Track) collector::track(owned[i]);
      collector::for_each_referent(owned[i], &visit, this);
    }
  }

  /// For a second count.
  void restart() {
    owned.clear();
    foreign.clear();
    for (ASTNode* node : nodes) node->internal_ = 0;
  }

  /// What something outside the tree holds too, of what it refers to; `hidden`: only what the collector does
  /// not see. The tree has handed that out, or Python code reached it while the tree was frozen.
  std::size_t shared(bool hidden = false) const {
    std::size_t count = 0;
    for (const auto& [object, references] : foreign) {
      if (collector::references(object) > references && (!hidden || !collector::is_tracked(object))) ++count;
    }
    return count;
  }

  /// Whether a node below the top has a holder outside the tree. Only for a frozen tree, whose nodes do not
  /// own their parents.
  bool is_held_below() const {
    for (std::size_t i = 1; i < nodes.size(); ++i) {
      if (collector::references(nodes[i]->self()) != nodes[i]->internal_) return true;
    }
    return false;
  }

  /// Whether each node below the top has a reference from the tree, so that none goes when the nodes drop
  /// their references to their parents. A node that a change past `remove_child` left in the chain of its
  /// parent may have none.
  bool is_held_by_the_tree() const {
    for (std::size_t i = 1; i < nodes.size(); ++i) {
      if (nodes[i]->internal_ == 0) return false;
    }
    return true;
  }

  /// After `Track`: the nodes own their parents again, and the top is owned by the nodes below it.
  void own_parents() const {
    for (ASTNode* node : nodes) {
      if (node->parent_) node->parent_hold_ = Ref<ASTNode>(*node->parent_);
    }
  }

  static bool freeze(ASTNode& root, std::size_t fewest) {
    if (root.parent_ || root.frozen_) return root.frozen_;
    if (!has_at_least(root, fewest)) return false;
    TreeCensus census(root);
    // A location's object would let Python code reach the tree through each record that C++ code makes at it.
    for (ASTNode* node : census.nodes) {
      if (node->has_python_attributes() || !node->location.compact()) return false;
    }
    // Before the tree changes: where this fails, nothing is frozen.
    guard_watched_methods();
    census.count(Then::Untrack);
    // What else the tree holds could come to hold the tree: a ring that the collector would not see.
    if (!census.foreign.empty() || root.internal_ || !census.is_held_by_the_tree() || census.unguarded_) {
      census.restart();
      census.count(Then::Track);
      return false;
    }
    for (ASTNode* node : census.nodes) {
      node->parent_hold_ = {};
      node->frozen_ = true;
    }
    frozen_roots().insert(&root);
    return true;
  }

  static void thaw(ASTNode& node) {
    ASTNode* top = &node;
    while (top->parent_ && top->parent_->frozen_) top = top->parent_;
    frozen_roots().erase(top);
    TreeCensus census(*top);
    census.count(Then::Track);
    census.own_parents();
  }

  // A frozen root that nothing holds. When nothing holds a node below it either, nor anything that the tree
  // holds, the tree goes with it, back in the collector's sight, which frees what a ring keeps. Otherwise the
  // tree comes back, owning its parents, which own the root again, and lives on.
  static void finalize(PyObject* dying) noexcept {
    ASTNode& node = *node_of(dying);
    try {
      if (node.parent_) {
        // Only a change that bypassed `thaw` frees a frozen node before its root.
        thaw(node);
        return;
      }
      frozen_roots().erase(&node);
      TreeCensus census(node);
      census.count(Then::Track);
      if (census.is_held_below()) census.own_parents();
    } catch (...) {
      // Out of memory for the count: the tree goes, and a node that something holds keeps no parent.
    }
  }

 private:
  // Whether the tree has `fewest` nodes or more. Most trees are small: they are counted by their chains and
  // parents alone, with nothing written and no stack, and a large one only as far as `fewest`.
  static bool has_at_least(const ASTNode& top, std::size_t fewest) {
    std::size_t count = 1;
    for (const ASTNode* node = &top; count < fewest; ++count) {
      if (node->first_dependent_) {
        node = node->first_dependent_;
        continue;
      }
      while (node != &top && !node->next_dependent_) node = node->parent_;
      if (node == &top) return false;
      node = node->next_dependent_;
    }
    return true;
  }

  static void visit(PyObject* referent, void* context) {
    auto& census = *static_cast<TreeCensus*>(context);
    if (!collector::can_be_tracked(referent)) return;
    if (is_watched(referent)) {
      if (ASTNode* node = node_of(referent); node->census_ == census.id_) {
        ++node->internal_;
        return;
      }
    } else if (collector::references(referent) == 1) {
      // Its one reference is the one being counted, so it is met once.
      census.owned.push_back(referent);
      return;
    }
    // A node of another frozen tree is that tree's to bring back.
    if (++census.foreign[referent] == 1 && census.then_ == Then::Track && !collector::is_tracked(referent) &&
        !is_watched(referent))
      track_below(referent);
  }

  static inline std::uint64_t counts_ = 0;
  std::uint64_t id_;
  Then then_ = Then::Count;
  bool unguarded_ = false;  ///< A node got no watched `__dict__`.
};

void ASTNode::freeze() { TreeCensus::freeze(*this, limits::frozen_tree_nodes); }

void ASTNode::freeze(std::uint64_t since) {
  if (made_ - since >= limits::frozen_tree_nodes) freeze();
}

void ASTNode::thaw() {
  if (frozen_) TreeCensus::thaw(*this);
}

void thaw_every_tree() {
  const std::vector<ASTNode*> roots(frozen_roots().begin(), frozen_roots().end());
  for (ASTNode* root : roots) root->thaw();
}

void bind_frozen_trees(nb::module_& module) {
  module.def(
      "_tree_census",
      [](const ASTNode& node) {
        const Ref<ASTNode> top = node.get_root();
        TreeCensus census(*top);
        census.count(TreeCensus::Then::Count);
        return Dict{{"frozen"_t, nb::bool_(top->is_frozen())},
                    {"nodes"_t, nb::int_(census.nodes.size())},
                    {"owned"_t, nb::int_(census.owned.size())},
                    {"foreign"_t, nb::int_(census.foreign.size())},
                    {"shared"_t, nb::int_(census.shared())},
                    {"shared_hidden"_t, nb::int_(census.shared(true))},
                    {"held_below"_t, nb::bool_(top->is_frozen() && census.is_held_below())}};
      },
      "node"_a,
      "How the tree that the node stands in stands with the collector: whether it is frozen, its nodes, what "
      "it alone holds, what else it refers to, what of that something outside holds too, and of such what "
      "the "
      "collector does not see, and whether something outside holds a node below its root (the node given, "
      "when it is one).");
  module.def(
      "_freeze_tree", [](ASTNode& root) { return TreeCensus::freeze(root, 0); }, "root"_a,
      "Freezes the tree as a parse freezes a large one, however small it is; whether it is frozen now.");
}

void watch_nodes(nb::handle type) {
  watch_instances(type,
                  {[](PyObject* self) { return node_of(self)->is_frozen(); },
                   [](PyObject* self) { node_of(self)->thaw(); }, TreeCensus::finalize, thaw_every_tree});
}

}  // namespace fernwick

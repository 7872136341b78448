#include <vector>

#include "models/node_core/node.hpp"
#include "support/bind.hpp"
#include "support/collector.hpp"

// Trees out of the collector's sight. See `ASTNode::freeze`.
namespace fernwick {

// Only for a watched instance, which is a node.
ASTNode* node_of(PyObject* object) { return static_cast<ASTNode*>(static_cast<Object*>(payload_of(object))); }

// The nodes of a tree, and the references from them: each node's count of those that come from the tree, and
// the objects that the tree alone holds, which are counted through.
struct TreeCensus {
  std::vector<ASTNode*> nodes;  ///< The root first.
  std::vector<PyObject*> owned;
  bool shares_frozen = false;  ///< An object that was frozen with the tree has another holder.

  explicit TreeCensus(ASTNode& root) {
    static std::uint32_t counts = 0;
    census_ = ++counts;
    for (std::vector<ASTNode*> pending{&root}; !pending.empty();) {
      ASTNode* node = pending.back();
      pending.pop_back();
      node->census_ = census_;
      node->internal_ = 0;
      nodes.push_back(node);
      for (ASTNode* child = node->first_dependent_; child; child = child->next_dependent_)
        pending.push_back(child);
    }
    for (const ASTNode* node : nodes) collector::for_each_referent(node->self(), &TreeCensus::count, this);
    for (std::size_t i = 0; i < owned.size(); ++i)
      collector::for_each_referent(owned[i], &TreeCensus::count, this);
  }

  /// Whether any node below the root has a holder outside the tree, or any part of the tree does.
  bool is_held() const {
    if (shares_frozen) return true;
    for (std::size_t i = 1; i < nodes.size(); ++i) {
      if (collector::references(nodes[i]->self()) != nodes[i]->internal_) return true;
    }
    return false;
  }

 private:
  static void count(PyObject* referent, void* context) {
    auto& census = *static_cast<TreeCensus*>(context);
    if (!collector::can_be_tracked(referent)) return;
    if (detail::is_watched(referent)) {
      ASTNode* node = node_of(referent);
      if (node->census_ == census.census_) ++node->internal_;
      return;
    }
    if (collector::references(referent) == 1) {
      census.owned.push_back(referent);
    } else if (!collector::is_tracked(referent)) {
      census.shares_frozen = true;
    }
  }

  std::uint32_t census_;

 public:
  // A frozen root that nothing holds: when nothing below it is held either, the tree goes with it, and what
  // holds only itself in a ring is given back to the collector to free. Otherwise the tree comes back, owning
  // its parents, and lives on.
  static bool outlives_free(PyObject* dying) {
    ASTNode* node = as<ASTNode>(nb::handle(dying));
    if (!node || !node->frozen_ || node->condemned_) return false;
    collector::Resurrection held(dying);
    const TreeCensus census(*node);
    if (!census.is_held()) {
      for (std::size_t i = 1; i < census.nodes.size(); ++i) {
        census.nodes[i]->condemned_ = true;
        collector::track(census.nodes[i]->self());
      }
      for (PyObject* object : census.owned) collector::track(object);
      return held.end();
    }
    node->thaw();
    return held.end();
  }
};

namespace {

bool can_freeze(const ASTNode& node) {
  return !node.is_subclassed() && !node.has_python_attributes() && !node.is_frozen();
}

// Brings back what the tree holds and the collector no longer sees, down to what it sees still.
void track_below(PyObject* object) {
  collector::for_each_referent(
      object,
      [](PyObject* referent, void*) {
        if (!collector::can_be_tracked(referent) || detail::is_watched(referent) ||
            collector::is_tracked(referent))
          return;
        collector::track(referent);
        track_below(referent);
      },
      nullptr);
}

// What the tree alone holds leaves the collector's sight with it. A holder outside, which a parse does not
// make, would find the tree held when it is freed.
void untrack_below(PyObject* object) {
  collector::for_each_referent(
      object,
      [](PyObject* referent, void*) {
        if (!collector::can_be_tracked(referent) || detail::is_watched(referent) ||
            collector::references(referent) != 1)
          return;
        collector::untrack(referent);
        untrack_below(referent);
      },
      nullptr);
}

}  // namespace

void ASTNode::freeze() {
  if (parent_ || frozen_) return;
  std::vector<ASTNode*> nodes;
  for (std::vector<ASTNode*> pending{this}; !pending.empty();) {
    ASTNode* node = pending.back();
    pending.pop_back();
    if (!can_freeze(*node)) return;
    nodes.push_back(node);
    for (ASTNode* child = node->first_dependent_; child; child = child->next_dependent_)
      pending.push_back(child);
  }
  for (ASTNode* node : nodes) {
    node->parent_hold_ = {};
    node->frozen_ = true;
    collector::untrack(node->self());
    untrack_below(node->self().ptr());
  }
}

void ASTNode::thaw() {
  if (!frozen_) return;
  ASTNode* top = this;
  while (top->parent_ && top->parent_->frozen_) top = top->parent_;
  for (std::vector<ASTNode*> pending{top}; !pending.empty();) {
    ASTNode* node = pending.back();
    pending.pop_back();
    if (!node->frozen_) continue;
    node->frozen_ = node->condemned_ = false;
    if (node->parent_ && node->parent_hold_.is_none()) node->parent_hold_ = Ref<ASTNode>(*node->parent_);
    collector::track(node->self());
    track_below(node->self().ptr());
    for (ASTNode* child = node->first_dependent_; child; child = child->next_dependent_)
      pending.push_back(child);
  }
}

namespace {

void before_python_use(PyObject* self, PyObject* read) {
  ASTNode* node = as<ASTNode>(nb::handle(self));
  if (!node || !node->is_frozen()) return;
  // What Python code reads could hold the tree in a ring that the collector would not see, once Python code
  // changes it; even a container that the read has only now made, and which the tree keeps. A node guards
  // itself, and a method changes nothing that the node does not know of.
  if (read && (!collector::can_be_tracked(read) || detail::is_watched(read) || PyCallable_Check(read)))
    return;
  node->thaw();
}

}  // namespace

void watch_nodes(const Schema& schema) {
  detail::watch_instances(const_cast<Schema&>(schema), {TreeCensus::outlives_free, before_python_use});
}

}  // namespace fernwick

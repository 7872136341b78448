#pragma once

#include <memory>

#include "models/node_core/location.hpp"

namespace fernwick {

/// The base of every tree node.
///
/// Operations that a Python subclass may override have two forms here: `remove_child` is this class's
/// own work, and `call_overridable(node, "remove_child"_t, ...)` is what a caller on any node uses.
/// For the most common one there is a shorthand, `plain(node)`, which gives the node's `to_dict()`.
class ASTNode : public Object {
 public:
  ASTNode(OptText type, Location at) : node_type(std::move(type)), location(std::move(at)) { ++made_; }
  ~ASTNode() override;

  OptText node_type;
  Location location;
  List<ASTNode> children;
  Dict metadata;

  /// Owns, as a Python attribute would: a node that a caller holds keeps its ancestors, and so its division,
  /// section and root. The collector breaks the cycle that this makes with `children`.
  OptRef<ASTNode> parent() const;

  /// Moves the child to the end of `children`. Raises `ValueError` where that would close a cycle.
  void add_child(const Ref<ASTNode>& child);
  bool remove_child(const Ref<ASTNode>& child);
  void invalidate_type_cache();

  OptRef<ASTNode> get_child_at(const nb::int_& index) const;
  List<ASTNode> get_children_by_type(const Text& type) const;
  Ref<ASTNode> get_root() const;
  List<ASTNode> get_path_from_root() const;

  /// By node type, or by the name of the concrete class.
  bool matches_type(const Text& type) const;
  OptRef<ASTNode> find_first_by_type(const Text& type) const;
  /// The same list on every call, until something is added or removed below this node.
  List<ASTNode> find_all_by_type(const Text& type);

  void set_division_context(OptText division, OptText section);
  /// The name that the node itself, or else its nearest ancestor with one, gives.
  OptText division_name() const;
  OptText section_name() const;
  /// What the node itself says, without asking its ancestors.
  OptText own_division_name() const;

  void set_metadata(const Any& key, const Any& value);
  Any get_metadata(const Any& key, const Any& fallback = {}) const;

  /// What an analysis built for the tree below this node, under its own key: kept until the tree changes
  /// through `add_child` or `remove_child`, whose count of changes also clears the type caches. Null when
  /// there is none, or when the tree has changed since.
  template <class T>
  std::shared_ptr<const T> kept(const void* key) const {
    if (key != kept_key_ || !is_cached_ || cache_clears_ != kept_clears_) return nullptr;
    return std::static_pointer_cast<const T>(kept_);
  }
  /// Keeps one such result, in place of any other.
  void keep(const void* key, std::shared_ptr<const void> result);

  /// A tree that a parse made leaves the collector's sight, so that however large it is, a collection costs
  /// no more. It is then free of cycles: a node's link to its parent owns nothing, and the tree is freed when
  /// its root is, unless a node below the root is held from outside; then the whole tree comes back as it
  /// was, owning its parents, and the collector frees it. So does anything that lets Python code change the
  /// tree or lay hands on what it holds: a method or setter called on a node, a read of a list, a map or a
  /// record, `__dict__`, `gc.get_referents`, an override in Python of an analysis's step that is handed a
  /// part of a tree. Analyses read the tree where they find it, hand out nothing of it but its nodes, and
  /// change it only through what thaws it. A tree is frozen only when it is large, made of our own classes,
  /// and holds nothing that something outside holds too (`limits::frozen_tree_nodes`). A frozen node has an
  /// empty `__dict__` that thaws it before anything is put in it, for `object.__setattr__`, which goes past
  /// the class's own setter.
  void freeze();
  /// `freeze` for a tree each node of which was made after `made()` gave `since`: one that cannot be large
  /// enough is not looked at.
  void freeze(std::uint64_t since);
  /// How many nodes have been made so far.
  static std::uint64_t made() { return made_; }
  /// Brings the whole tree that this node stands in back into the collector's sight.
  void thaw();
  bool is_frozen() const { return frozen_; }

  /// Compares node types and shape, nothing else.
  bool equals(const Any& other) const;

  virtual Dict to_dict() const;

  /// Whether this node's `parent` is that node. Only a change that bypassed `add_child` makes a child stray.
  bool is_child_of(const ASTNode& node) const { return parent_ == &node; }

  /// The reference to the parent, which no field shows, for the collector. The collector never visits a
  /// frozen node, so whatever does is Python code looking at what the tree holds (`gc.get_referents`).
  int visit_references(auto visit) const {
    if (frozen_) const_cast<ASTNode*>(this)->thaw();
    return visit(nb::handle(parent_hold_.ptr()));
  }
  void clear_references() { parent_hold_ = {}; }

 protected:
  /// What a node's map shows under "metadata": the live map once it holds something.
  Dict shown_metadata() const {
    if (metadata.empty()) return {};
    // The live map goes where Python code can change it.
    const_cast<ASTNode*>(this)->thaw();
    return metadata;
  }

 private:
  void link_to(ASTNode& parent);
  void unlink();
  void refuse_cycle(const ASTNode& child) const;

  static inline std::uint64_t made_ = 0;

  OptText division_name_, section_name_;
  Any type_cache_;

  // The nodes whose `parent` is this one are chained here, not looked up in `children`, which Python
  // code is free to change. So a dying node always finds every pointer to itself.
  ASTNode* parent_ = nullptr;
  // The reference that keeps `parent_` alive. Only the collector drops it while the link stands, on its way
  // to freeing the parent too.
  OptRef<ASTNode> parent_hold_;
  ASTNode* first_dependent_ = nullptr;
  ASTNode* next_dependent_ = nullptr;
  ASTNode* previous_dependent_ = nullptr;

  // Beside the chain, which the walks over a frozen tree read with them.
  friend struct TreeCensus;
  bool frozen_ = false;
  std::uint32_t internal_ = 0;  ///< In the last count of the tree's references, those to this node.
  std::uint64_t census_ = 0;    ///< That count, when it took this node in.

  // Set on every node that a type cache covers. Building a tree that was never queried then costs no
  // walk to the root for each child.
  bool is_cached_ = false;
  std::uint32_t cache_clears_ = 0;  ///< Tells a query whether Python code that it ran has changed the tree.

  std::shared_ptr<const void> kept_;
  const void* kept_key_ = nullptr;
  std::uint32_t kept_clears_ = 0;

 public:
  static constexpr auto fields = Fields{field("node_type", &ASTNode::node_type).unmapped(),
                                        field("location", &ASTNode::location).unmapped(),
                                        field("children", &ASTNode::children).unmapped(),
                                        field("_metadata", &ASTNode::metadata).unmapped(),
                                        field("_division_name", &ASTNode::division_name_).unmapped(),
                                        field("_section_name", &ASTNode::section_name_).unmapped(),
                                        field("_type_cache", &ASTNode::type_cache_).unmapped().uncompared()};
};

using Nodes = List<ASTNode>;
using OptNodes = OptList<ASTNode>;

/// `add_child` on any node, for each of the children.
void attach(ASTNode& parent, const Ref<ASTNode>& child);
void attach_all(ASTNode& parent, const ListReader<ASTNode>& children);

/// `get_metadata(key)` of any object that has it: a node of ours is asked directly, unless its class
/// overrides it.
Any metadata_of(const Any& object, const Text& key);

/// `division_name` and `section_name` of any node.
OptText division_name_of(const ASTNode& node);
OptText section_name_of(const ASTNode& node);

/// Lets the nodes of every class bound from now on leave the collector's sight with their tree.
void watch_nodes(nb::handle type);
/// `_tree_census` and `_freeze_tree`, for tests.
void bind_frozen_trees(nb::module_& module);

/// Lets the nodes of a class pickle and deep-copy, as a copy of the node and what lies below it without
/// its parent, so that a report that holds them can leave the process. `make_blank` builds an empty node
/// of the class in place; the copy then takes the original's fields, metadata and children.
void allow_detached_copies(nb::handle type, void (*make_blank)(void* place));

void bind_node(nb::module_& module);

}  // namespace fernwick

/*
 * Implements the tree node: linking, search, caching, inherited names, comparison and copying. Two
 * structures describe one tree: `children` owns the nodes in order, while `parent_` and the chain
 * from `first_dependent_` are plain pointers up and down, with `parent_hold_` as the owning
 * reference upward. `add_child` and `remove_child` thaw the tree, update both structures and then
 * clear caches upward. Steps that a Python subclass may override go through `call_overridable`, so
 * foreign code can change the tree in the middle of an operation.
 */
#include "models/node_core/node.hpp"

#include <unordered_map>

#include "models/node_core/walk.hpp"
#include "support/bind.hpp"
#include "support/collector.hpp"

namespace fernwick {
namespace {

// One of the two names that a node inherits: the property, and the two attributes that can settle it.
struct Context {
  const Text &property, &hook, &explicit_name;

  // The hook attribute outranks the explicit name, which is read only when the hook gives None.
  OptText own(const ASTNode& node) const {
    if (const Any name = node.attribute(hook); !name.is_none()) return str_of(name);
    return text_or_none(node.attribute(explicit_name)).or_else({});
  }

  // Climbs from `start` to the nearest node that names itself. An overridden property further up
  // ends the climb with whatever it returns, even None. The override of `start` itself is passed
  // over, because it may have called this through the base property and would be called again
  // without end.
  OptText inherited(const ASTNode& start) const {
    for (Ref<ASTNode> node = start; node; node = node->parent()) {
      if (node.get() != &start && node->overrides(property))
        return text_or_none(attribute_of(node, property));
      if (OptText name = own(*node); !name.is_none()) return name;
    }
    return {};
  }

  // For callers outside the property, which want an override of the node itself to count.
  OptText of(const ASTNode& node) const {
    return node.overrides(property) ? OptText(text_or_none(attribute_of(node.self(), property)))
                                    : inherited(node);
  }
};

Context division() { return {"division_name"_t, "_own_division_name"_t, "_division_name"_t}; }
Context section() { return {"section_name"_t, "_own_section_name"_t, "_section_name"_t}; }

bool is_of_type(const ASTNode& node, const Text& type) {
  return call_overridable(node, "_matches_type"_t, &ASTNode::matches_type, type);
}

void invalidate(ASTNode& node) {
  call_overridable(node, "_invalidate_type_cache"_t, &ASTNode::invalidate_type_cache);
}

/// "name='CUST-ID', " for a data item and any other node whose `name` field says what it is. The program
/// and its divisions, sections and paragraphs keep the plain form, whose name their `str` and map give.
std::string name_part(const ASTNode& node) {
  if (const FieldInfo* field = node.schema().find("name"_t))
    return concat("name=", repr_of(field->get(&node)).view(), ", ");
  return {};
}

}  // namespace

ASTNode::~ASTNode() {
  // Freeing the parent may free its own parent and so on up: that waits where frees nest deep.
  nb::object hold = parent_hold_.to_python();
  parent_hold_ = {};
  // The loop below cuts off nodes that still point here. Such a node can outlive this one when it
  // does not own its parent, as in a frozen tree, and would otherwise keep a pointer to freed
  // memory.
  unlink();
  while (first_dependent_) first_dependent_->unlink();
  detail::release_from_destructor(std::move(hold));
}

// Sets the links alone; the caller keeps `children` in step. The node goes to the head of the
// chain, so adding A, B and C leaves C, B, A, and the chain must not be read for source order.
void ASTNode::link_to(ASTNode& parent) {
  unlink();
  parent_ = &parent;
  parent_hold_ = Ref<ASTNode>(parent);
  next_dependent_ = std::exchange(parent.first_dependent_, this);
  if (next_dependent_) next_dependent_->previous_dependent_ = this;
}

void ASTNode::unlink() {
  if (!parent_) return;
  (previous_dependent_ ? previous_dependent_->next_dependent_ : parent_->first_dependent_) = next_dependent_;
  // In the chain C, B, A, unlinking B joins C and A in both directions; unlinking C, which has no
  // previous node, makes B the head.
  if (next_dependent_) next_dependent_->previous_dependent_ = previous_dependent_;
  parent_ = next_dependent_ = previous_dependent_ = nullptr;
  // Last, as it may free the parent and so everything above this node.
  parent_hold_ = {};
}

// A parent that is being freed counts as none, since a new reference to it would outlive the
// object.
OptRef<ASTNode> ASTNode::parent() const {
  return parent_ && !parent_->is_dying() ? Ref<ASTNode>(*parent_) : nullptr;
}

void ASTNode::refuse_cycle(const ASTNode& child) const {
  // A node with nothing below it cannot be an ancestor of this one, so adding a leaf costs no
  // climb, however deep the tree.
  if (&child != this && !child.first_dependent_) return;
  for (const ASTNode* node = this; node; node = node->parent_) {
    if (node == &child)
      throw_error(PyExc_ValueError, "a node cannot be added beneath itself or one of its descendants");
  }
}

// The cycle check comes before the child leaves its former parent, so a refused call moves
// nothing. Adding a node to the parent it already has moves it to the end.
void ASTNode::add_child(const Ref<ASTNode>& child) {
  thaw();
  child->thaw();
  refuse_cycle(*child);
  if (const Ref<ASTNode> former = child->parent()) {
    call_overridable(*former, "remove_child"_t, &ASTNode::remove_child, child);
    refuse_cycle(*child);  // An override may have moved anything.
  }
  // Appended before it is linked, so a failed append leaves no link without an entry in the list.
  children.append(child);
  child->link_to(*this);
  invalidate(*this);
}

// A node that is not in `children` gives false and keeps its links, though the tree has been
// thawed by then.
bool ASTNode::remove_child(const Ref<ASTNode>& child) {
  thaw();
  const auto index = children.index_of(child);
  if (!index) return false;
  child->unlink();
  children.erase(*index);
  invalidate(*this);
  return true;
}

void ASTNode::invalidate_type_cache() {
  if (!is_cached_) return;
  // The climb may stop at the first unmarked node, because whoever stores a cache marks itself and
  // all nodes below it: above an unmarked node no cache can depend on this place. Say a root R
  // with children A and B is cached. A change to A clears A and R and leaves B marked, which is
  // harmless, as the next search from R marks them all again.
  for (Ref<ASTNode> node = *this; node && node->is_cached_; node = node->parent()) {
    node->is_cached_ = false;
    node->type_cache_ = {};
    node->kept_.reset();
    // Lets `find_all_by_type` notice that the cache was cleared while it was walking.
    ++node->cache_clears_;
  }
}

void ASTNode::keep(const void* key, std::shared_ptr<const void> result) {
  // Every node below must tell this one of a change, as it does for a type cache.
  if (!is_cached_) {
    for (const Ref<ASTNode>& node : DepthFirst(*this, DepthFirst::IgnoreOverrides)) node->is_cached_ = true;
  }
  // There is room for one result, so keeping one under another key replaces it. The count of
  // clears is stored beside it, to tie the result to the state of the tree it was made from.
  kept_ = std::move(result);
  kept_key_ = key;
  kept_clears_ = cache_clears_;
}

// Clears this node alone, without the climb of `invalidate_type_cache`. The count goes up only
// when there was something to forget.
void ASTNode::forget_caches() {
  if (!is_cached_ && type_cache_.is_none() && !kept_) return;
  is_cached_ = false;
  type_cache_ = {};
  kept_.reset();
  ++cache_clears_;
}

// A negative index does not fit `std::size_t`, so -1 gives none and not the last child as in a
// Python list.
OptRef<ASTNode> ASTNode::get_child_at(const nb::int_& index) const {
  std::size_t position = 0;
  return nb::try_cast(index, position) && position < children.size() ? children[position] : nullptr;
}

// Compares `node_type` alone; the class name does not count here, as it does in `matches_type`.
Nodes ASTNode::get_children_by_type(const Text& type) const {
  return filter(children, [&](const Ref<ASTNode>& child) { return child->node_type == type; });
}

Ref<ASTNode> ASTNode::get_root() const {
  Ref<ASTNode> root = *this;
  while (Ref<ASTNode> above = root->parent()) root = above;
  return root;
}

Nodes ASTNode::get_path_from_root() const {
  std::vector<Ref<ASTNode>> path;
  // Collected from this node upward, hence the reversal.
  for (Ref<ASTNode> node = *this; node; node = node->parent()) path.push_back(node);
  std::ranges::reverse(path);
  return Nodes::of(path);
}

// A level-66 data item therefore matches "RenamesItem" by its node type and "CobolDataItem" by its
// class, but not "DataItem".
bool ASTNode::matches_type(const Text& type) const { return node_type == type || class_name(self()) == type; }

// Stops at the first match in pre-order, which may be this node, and neither reads nor fills the
// type cache.
OptRef<ASTNode> ASTNode::find_first_by_type(const Text& type) const {
  for (const Ref<ASTNode>& node : depth_first(*this)) {
    if (is_of_type(*node, type)) return node;
  }
  return {};
}

Nodes ASTNode::find_all_by_type(const Text& type) {
  // A cache would hold nodes of the tree in lists that the collector sees, or the node itself.
  if (frozen_) {
    Nodes found;
    for (const Ref<ASTNode>& node : depth_first(*this)) {
      if (is_of_type(*node, type)) found.append(node);
    }
    return found;
  }
  if (!type_cache_.is_none()) {
    // An empty list is a hit too, so a type that the tree lacks is searched for once. A hit
    // returns the stored list itself, not a copy.
    if (const Any cached = from_python<Dict>(type_cache_.get()).get(type); !cached.is_none()) {
      return from_python<Nodes>(cached.get());
    }
  }
  // Marked before the walk: Python code that it runs may change the tree, which clears the marks, and then
  // the list is not kept, since it may lack what was added.
  if (type_cache_.is_none()) {
    for (const Ref<ASTNode>& node : DepthFirst(*this, DepthFirst::IgnoreOverrides)) node->is_cached_ = true;
    type_cache_ = Dict();
  }
  // Read after the marks are set and before any override of `_matches_type` can run.
  const std::uint32_t clears = cache_clears_;
  Nodes found;
  for (const Ref<ASTNode>& node : depth_first(*this)) {
    if (is_of_type(*node, type)) found.append(node);
  }
  // An equal count also means that `type_cache_` still holds the map: a clear resets it to None,
  // and there would be nothing to store into.
  if (cache_clears_ == clears) from_python<Dict>(type_cache_.get()).set(type, found);
  return found;
}

// Both names are replaced, so leaving out the section clears it. Nodes below need no update, since
// they look the names up by climbing at each read.
void ASTNode::set_division_context(OptText division, OptText section) {
  division_name_ = std::move(division);
  section_name_ = std::move(section);
}

OptText ASTNode::division_name() const { return division().inherited(*this); }
OptText ASTNode::section_name() const { return section().inherited(*this); }
OptText ASTNode::own_division_name() const { return division().own(*this); }
// Unlike the member functions above, these two honour a property that the node's own class
// overrides.
OptText division_name_of(const ASTNode& node) { return division().of(node); }
OptText section_name_of(const ASTNode& node) { return section().of(node); }

void ASTNode::set_metadata(const Any& key, const Any& value) {
  // What the collector can see could hold the tree in a ring that it would not see.
  if (collector::can_be_tracked(key.get()) || collector::can_be_tracked(value.get())) thaw();
  (overrides("metadata"_t) ? from_python<Dict>(self().attr("metadata")) : metadata).set(key, value);
}

// The fallback stands in for a missing key only; a stored None comes back as None.
Any ASTNode::get_metadata(const Any& key, const Any& fallback) const {
  return metadata.contains(key) ? metadata.get(key) : fallback;
}

// Any object with a `get_metadata` method will do, and a node's own override of it is respected.
Any metadata_of(const Any& object, const Text& key) {
  if (const ASTNode* node = as<ASTNode>(object))
    return call_overridable(*node, "get_metadata"_t, &ASTNode::get_metadata, Any(key), Any());
  return Any(call_method(object.get(), "get_metadata"_t, key));
}

// Compares node types and the order and number of children, not names, locations or metadata. The
// pairs wait on an explicit stack, so a deep tree does not use up the call stack.
bool ASTNode::equals(const Any& other) const {
  struct Pair {
    Ref<ASTNode> ours;
    Any theirs;
    int stray_links;
  };
  std::vector<Pair> pending{{*this, other, 0}};
  for (bool is_root = true; !pending.empty(); is_root = false) {
    check_interrupt();
    const auto [ours, theirs, stray_links] = std::move(pending.back());
    pending.pop_back();
    // An overriding `equals` decides for its whole subtree. The root is exempt because its
    // override may be what called this method, and calling it again would never end.
    if (!is_root && ours->overrides("equals"_t)) {
      if (!truthy(call_method(ours->self(), "equals"_t, theirs))) return false;
      continue;
    }
    // The other side's children are pushed unchecked, so a value that is not a node is caught
    // here, when its turn comes.
    const ASTNode* twin = as<ASTNode>(theirs);
    if (!twin || twin->node_type != ours->node_type || twin->children.size() != ours->children.size())
      return false;
    // Pushed from last to first, so that the first child is compared first. The sizes are equal by
    // now, so `i` is valid on both sides.
    for (std::size_t i = ours->children.size(); i-- > 0;) {
      const Ref<ASTNode> child = ours->children[i];
      pending.push_back({child, twin->children.unchecked(i), count_stray_link(stray_links, *ours, *child)});
    }
  }
  return true;
}

Dict ASTNode::to_dict() const { throw_error(PyExc_NotImplementedError, "a node class must supply to_dict"); }

void attach(ASTNode& parent, const Ref<ASTNode>& child) {
  call_overridable(parent, "add_child"_t, &ASTNode::add_child, child);
}

void attach_all(ASTNode& parent, const ListReader<ASTNode>& children) {
  // A snapshot, since the list may be the very `children` that the nodes are leaving.
  for (const Ref<ASTNode>& child : children.snapshot()) attach(parent, child);
}

namespace {

// Never destroyed, so no destructor runs at exit. The keys are plain pointers that do not keep the
// types alive.
auto& blank_makers() {
  static auto& makers = *new std::unordered_map<PyObject*, void (*)(void*)>;
  return makers;
}

// What a copy takes over: not the type cache, which is rebuilt, nor the children, which are attached.
bool is_copied(const FieldInfo& field) { return field.name != "children" && field.name != "_type_cache"; }

// `copyreg.__newobj__(type)` makes an instance that is not built yet; `__setstate__` builds it.
nb::tuple detached_state(const ASTNode& node) {
  Dict state;
  for (const FieldInfo* field : node.schema().fields) {
    if (is_copied(*field)) state.set(field->name, field->get(&node));
  }
  // Children travel as a list of their own, so that `restore_detached` can attach them one by one
  // and rebuild the parent links.
  state.set("children"_t, List<ASTNode>::of(node.children));
  return nb::make_tuple(library<"copyreg", "__newobj__">(), nb::make_tuple(node.self().type()),
                        state.to_python());
}

void restore_detached(nb::handle self, const Dict& state) {
  void (*make_blank)(void*) = nullptr;
  // The nearest registered base wins, so a Python subclass is restored with the maker of the C++
  // class it derives from.
  for (nb::handle base : self.type().attr("__mro__")) {
    if (const auto found = blank_makers().find(base.ptr()); found != blank_makers().end()) {
      make_blank = found->second;
      break;
    }
  }
  // Building over an instance that is ready would overwrite a live node without destroying it.
  if (!make_blank || nb::inst_ready(self)) throw_wrong_type("a node that is not built yet", self);
  make_blank(nb::inst_ptr<void>(self));
  // Has to follow the construction and precede the conversion below, which needs an instance
  // marked as ready.
  nb::inst_mark_ready(self);
  auto& node = *from_python<Ref<ASTNode>>(self);
  for (const FieldInfo* field : node.schema().fields) {
    // A field that the state lacks keeps the value that the blank maker gave it.
    if (is_copied(*field) && state.contains(field->name)) field->set(&node, state.get(field->name).get());
  }
  // Last, so that an overridden `add_child` meets a node whose fields are already filled in.
  attach_all(node, from_python<List<ASTNode>>(state.get("children"_t).get()));
}

}  // namespace

void allow_detached_copies(nb::handle type, void (*make_blank)(void* place)) {
  blank_makers()[type.ptr()] = make_blank;
  nb::borrow<nb::class_<ASTNode>>(type)
      .def("__reduce__", [](const ASTNode& self) { return detached_state(self); })
      // A shallow copy would take the children away from the original, since a node has one parent.
      .def("__copy__",
           [](const ASTNode& self) -> nb::object {
             throw_error(PyExc_TypeError, concat(class_name(self.self()),
                                                 " cannot be copied shallowly: its children have one parent. "
                                                 "Use copy.deepcopy"));
           })
      .def("__setstate__", &restore_detached, "state"_a);
}

void bind_node(nb::module_& module) {
  auto node =
      bind_class<ASTNode>(module, "ASTNode", "The base of every tree node. A subclass supplies `to_dict`.");
  make_abstract(node, {"to_dict"});
  watch_nodes(node);
  // A report that holds a node says what the node says: a copy of the node is as good.
  compare_by_fields(node);
  node.def(Init<OptText, Location>(), "node_type"_a, "location"_a)
      .def_prop_ro("parent", &ASTNode::parent,
                   "The node that holds this one, for as long as that node lives.")
      .def_prop_ro(
          "metadata", [](const ASTNode& self) { return self.metadata; }, "The live map of annotations.")
      .def_prop_ro("division_name", &ASTNode::division_name, "The division that the node lies in.")
      .def_prop_ro("section_name", &ASTNode::section_name,
                   "The nearest paragraph or section around the node.")
      .def("set_division_context", &ASTNode::set_division_context, "division_name"_a,
           "section_name"_a = nb::none(),
           "Name the division and section of this node and of the nodes below it that name none.")
      .def(
          "get_division_context",
          [](const ASTNode& self) {
            return Dict{{"division"_t, division_name_of(self)}, {"section"_t, section_name_of(self)}};
          },
          "The division and section names as a map.")
      .def("add_child", &ASTNode::add_child, "child"_a,
           "Make the node the last child, taking it from any other parent.")
      .def(
          "remove_child",
          [](ASTNode& self, const Any& child) {
            // Takes any object, so something that is not a node gives false and not a type error.
            return as<ASTNode>(child) && self.remove_child(ref_if<ASTNode>(child));
          },
          "child"_a, "Detach a child; false when it is not one.")
      .def("_invalidate_type_cache", &ASTNode::invalidate_type_cache)
      .def("get_child_at", &ASTNode::get_child_at, "index"_a, "The child at that place, or None.")
      .def("get_children_by_type", &ASTNode::get_children_by_type, "node_type"_a,
           "The children of that node type.")
      .def(
          "traverse_depth_first",
          [](const ASTNode& self) { return iterator(DepthFirst(self, DepthFirst::BelowRoot)); },
          "This node and all below it, lazily, in pre-order.")
      .def(
          "traverse_breadth_first", [](const ASTNode& self) { return iterator(BreadthFirst(self)); },
          "This node and all below it, lazily, level by level.")
      .def("_matches_type", &ASTNode::matches_type, "node_type"_a)
      .def("find_first_by_type", &ASTNode::find_first_by_type, "node_type"_a,
           "The first node of that node type or class name, or None.")
      .def("find_all_by_type", &ASTNode::find_all_by_type, "node_type"_a,
           "Every node of that node type or class name. The list is cached: do not change it.")
      .def("get_root", &ASTNode::get_root, "The topmost ancestor, or this node.")
      .def("get_path_from_root", &ASTNode::get_path_from_root, "The nodes from the root down to this one.")
      .def("set_metadata", &ASTNode::set_metadata, "key"_a, "value"_a, "Annotate the node.")
      .def("get_metadata", &ASTNode::get_metadata, "key"_a, "default"_a = nb::none(),
           "An annotation, or `default`.")
      .def(
          "has_metadata", [](const ASTNode& self, const Any& key) { return self.metadata.contains(key); },
          "key"_a, "Whether the node has that annotation.")
      .def("equals", &ASTNode::equals, "other"_a, "Whether two trees have the same shape and node types.")
      .def("to_dict", &ASTNode::to_dict, "The node and what it holds as plain values, ready for JSON.")
      .def(
          "to_json",
          [](const ASTNode& self, std::optional<std::int64_t> indent) {
            return json_text(plain(self.self()), indent);
          },
          "indent"_a = nb::none(), "`to_dict()` as JSON text, on one line unless `indent` is given.")
      .def("__str__",
           [](const ASTNode& self) {
             return Text(concat(str_of(self.node_type), " at ", self.location.str()));
           })
      .def("__repr__", [](const ASTNode& self) {
        return Text(concat(class_name(self.self()), '(', name_part(self), "type=", str_of(self.node_type),
                           ", location=", self.location.str(), ", children=", self.children.size(), ')'));
      });
}

}  // namespace fernwick

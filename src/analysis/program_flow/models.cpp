/*
 * Keeps edge types, statement counts and decisions as plain C++ values until Python asks for them,
 * so that a scan need not build Python objects. The counts and decisions then turn into a Python
 * map or list, which replaces the C++ values for good, and later additions go straight into it.
 * Loading the module builds the `FlowEdgeType` enum and a table of its members, through which an
 * `EdgeType` and its member are converted by position.
 */
#include "analysis/program_flow/models.hpp"

#include "support/bind.hpp"

namespace fernwick {
namespace {

// Made when the module loads; its members are kept in the order of `EdgeType`.
nb::handle edge_types;
std::vector<nb::handle> edge_type_members;

// Importing the module runs its initialisation below, which sets both variables; C++ code may need
// a member before Python has imported it.
void load_edge_types() {
  if (!edge_types.is_valid()) import_modules({"fernwick.analysis.program_flow.models"});
}

}  // namespace

// The enumerator is the index: `EdgeType::Goto` is 2 and gives the member GOTO.
Any edge_type_member(EdgeType type) {
  load_edge_types();
  return nb::borrow(edge_type_members[static_cast<std::size_t>(type)]);
}

Text edge_type_value(const Any& type) {
  const Any value = attribute_of(type, "value"_t);
  return str_of(value.is_none() ? type : value);
}

// The match is exact, case included: `GOTO` gives a type, `goto` gives none.
std::optional<EdgeType> edge_type_named(std::string_view text) {
  for (std::size_t i = 0; i < std::size(edge_type_names); ++i) {
    if (text == edge_type_names[i]) return static_cast<EdgeType>(i);
  }
  return std::nullopt;
}

// Members are recognised by identity, without asking Python for an attribute. Anything else goes
// by its text, so the plain string `CALL` also gives `EdgeType::Call`.
std::optional<EdgeType> edge_type_of(const Any& type) {
  for (std::size_t i = 0; i < edge_type_members.size(); ++i) {
    if (type.get().is(edge_type_members[i])) return static_cast<EdgeType>(i);
  }
  return edge_type_named(edge_type_value(type).view());
}

// An object stored by Python takes precedence. With neither an object nor a known type, the text
// is that of an empty `Any`.
Text EdgeKind::text() const {
  if (object_.is_valid()) return edge_type_value(object_);
  return known_ ? Text(edge_type_names[static_cast<std::size_t>(*known_)]) : str_of(Any());
}

// The enum has to be loaded first, or a member could not be recognised. A string such as `CALL` is
// not turned into its member but kept, so Python reads back what it stored; None leaves both
// fields unset.
EdgeKind EdgeKind::adopt(nb::handle value) {
  load_edge_types();
  EdgeKind kind;
  const auto member = std::ranges::find_if(edge_type_members, [&](nb::handle m) { return m.is(value); });
  if (member != edge_type_members.end()) {
    kind.known_ = static_cast<EdgeType>(member - edge_type_members.begin());
  } else if (!value.is_none()) {
    kind.object_ = nb::borrow(value);
  }
  return kind;
}

void TypeCounts::add(const Text& type) {
  // Once the map exists Python may hold and change it, so the count is read from it each time.
  if (object_.is_valid()) {
    Dict map = Dict::adopt(object_);
    const Any count = map.get(type);
    map.set(type, Any(count.is_none() ? 1 : from_python<int>(count.get()) + 1));
    return;
  }
  const auto held = std::ranges::find_if(counts_, [&](const auto& entry) { return entry.first == type; });
  if (held == counts_.end()) {
    counts_.emplace_back(type, 1);
  } else {
    ++held->second;
  }
}

// Copying a `TypeCounts` goes through here too, so the original and its copy share one map
// afterwards, and an addition to either shows in both.
nb::object TypeCounts::to_python() const {
  if (!object_.is_valid()) {
    Dict map;
    for (const auto& [type, count] : counts_) map.set(type, Any(count));
    object_ = map.to_python();
    counts_.clear();
  }
  return object_;
}

TypeCounts TypeCounts::adopt(nb::handle value) {
  TypeCounts counts;
  counts.object_ = nb::borrow(value);
  return counts;
}

void Decision::place_at(const Location& at) {
  // A location object of the tree may change after the scan, so its map is taken now, as it is.
  if (at.ptr()) {
    location_map = Any(at.plain());
  } else {
    location = at;
  }
}

// `has_other` appears under a name that suits the kind: `has_else`, `has_default` or `has_at_end`.
// An IF without a condition has no `condition` key at all, rather than an empty one.
Dict Decision::to_python() const {
  const Any at = !location_map.is_none() ? location_map : Any(location.plain());
  switch (kind) {
    case Kind::If: {
      Dict record{{"type"_t, "IF"_t}, {"location"_t, at}, {"has_else"_t, Any(has_other)}};
      if (has_condition) record.set("condition"_t, text);
      return record;
    }
    case Kind::Evaluate:
      return {{"type"_t, "EVALUATE"_t},
              {"location"_t, at},
              {"subjects"_t, subjects},
              {"when_count"_t, Any(when_count)},
              {"has_default"_t, Any(has_other)}};
    case Kind::Search: break;
  }
  return {{"type"_t, "SEARCH"_t},
          {"location"_t, at},
          {"table_name"_t, text},
          {"when_count"_t, Any(when_count)},
          {"has_at_end"_t, Any(has_other)}};
}

// As with the counts, the decision is converted at once when the Python list exists, and is
// otherwise held until `to_python`.
void Decisions::append(Decision decision) {
  if (object_.is_valid()) return List<Dict>::adopt(object_).append(decision.to_python());
  held_.push_back(std::move(decision));
}

nb::object Decisions::to_python() const {
  if (!object_.is_valid()) {
    List<Dict> list;
    for (const Decision& decision : held_) list.append(decision.to_python());
    object_ = list.to_python();
    held_.clear();
  }
  return object_;
}

// Holds the given list itself, so later appends show in the caller's list.
Decisions Decisions::adopt(nb::handle value) {
  Decisions decisions;
  decisions.object_ = nb::borrow(value);
  return decisions;
}

// The loop flag, THRU target and range members keep their defaults; callers set them on the
// returned edge.
Ref<FlowEdge> make_edge(const Text& source, const Text& target, EdgeType type, const Location& at,
                        const OptText& condition) {
  return make<FlowEdge>(
      {.source = source, .target = target, .edge_type = type, .location = at, .condition = condition});
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_analysis_program_flow_models, module) {
  module.doc() = "The procedure-level flow graph: nodes, edges, decisions and the report made of them.";
  import_modules({"fernwick.models.node_core"});

  List<Any> names;
  for (const std::string_view name : edge_type_names) {
    const Text text(name);
    // Name and value are the same text, which lets `edge_type_named` work on a member's value.
    names.append(nb::make_tuple(text.to_python(), text.to_python()));
  }
  // With `str` mixed in, a member equals its plain text, so FlowEdgeType.CALL == "CALL" holds in
  // Python. The module name is passed because Enum's functional form could not reliably find it
  // here, and pickling needs it.
  nb::object type =
      imported("enum", "Enum")("FlowEdgeType", names.to_python(), "module"_a = module.attr("__name__"),
                               "type"_a = imported("builtins", "str"));
  type.attr("__doc__") = "The kinds of control transfer. Each value is the member's name.";
  module.attr("FlowEdgeType") = type;
  // Emptied first, so that running the initialisation again does not shift the positions that
  // `EdgeType` indexes.
  edge_type_members.clear();
  for (const std::string_view name : edge_type_names)
    edge_type_members.push_back(keep_forever(type.attr(Text(name).to_python())));
  // Set after the members, since a valid handle tells `load_edge_types` that the table is ready.
  edge_types = keep_forever(type);

  bind_record<FlowNode>(module, "FlowNode", "One section or paragraph of the flow graph, with its metrics.");
  bind_record<BranchArm>(module, "BranchArm", "One arm of an IF or EVALUATE decision.");
  bind_record<BranchNode>(module, "BranchNode", "An IF or EVALUATE decision and its arms.");
  bind_record<FlowEdge>(module, "FlowEdge", "One control transfer of the flow graph.");
  bind_record<ProgramFlowReport>(
      module, "ProgramFlowReport",
      "A program's flow graph: procedures, edges, decisions, calls, reachability.");
  module.attr("__all__") = List<Text>{"FlowNode"_t,  "FlowEdge"_t,   "FlowEdgeType"_t,
                                      "BranchArm"_t, "BranchNode"_t, "ProgramFlowReport"_t};
}

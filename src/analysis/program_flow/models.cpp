#include "analysis/program_flow/models.hpp"

#include "support/bind.hpp"

namespace fernwick {
namespace {

// Made when the module loads; its members are kept in the order of `EdgeType`.
nb::handle edge_types;
std::vector<nb::handle> edge_type_members;

void load_edge_types() {
  if (!edge_types.is_valid()) import_modules({"fernwick.analysis.program_flow.models"});
}

}  // namespace

Any edge_type_member(EdgeType type) {
  load_edge_types();
  return nb::borrow(edge_type_members[static_cast<std::size_t>(type)]);
}

Text edge_type_value(const Any& type) {
  const Any value = attribute_of(type, "value"_t);
  return str_of(value.is_none() ? type : value);
}

std::optional<EdgeType> edge_type_named(std::string_view text) {
  for (std::size_t i = 0; i < std::size(edge_type_names); ++i) {
    if (text == edge_type_names[i]) return static_cast<EdgeType>(i);
  }
  return std::nullopt;
}

std::optional<EdgeType> edge_type_of(const Any& type) {
  for (std::size_t i = 0; i < edge_type_members.size(); ++i) {
    if (type.get().is(edge_type_members[i])) return static_cast<EdgeType>(i);
  }
  return edge_type_named(edge_type_value(type).view());
}

Text EdgeKind::text() const {
  if (object_.is_valid()) return edge_type_value(object_);
  return known_ ? Text(edge_type_names[static_cast<std::size_t>(*known_)]) : str_of(Any());
}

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
    names.append(nb::make_tuple(text.to_python(), text.to_python()));
  }
  nb::object type =
      imported("enum", "Enum")("FlowEdgeType", names.to_python(), "module"_a = module.attr("__name__"),
                               "type"_a = imported("builtins", "str"));
  type.attr("__doc__") = "The kinds of control transfer. Each value is the member's name.";
  module.attr("FlowEdgeType") = type;
  edge_type_members.clear();
  for (const std::string_view name : edge_type_names)
    edge_type_members.push_back(keep_forever(type.attr(Text(name).to_python())));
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

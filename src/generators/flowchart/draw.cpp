#include "generators/flowchart/flowchart.hpp"

// The one pass that both charts are drawn by: what is drawn, in which order, and what is left out.
namespace fernwick::flowchart {

std::string draw_flowchart(const Any& report, const FlowchartOptions& options, Dialect& dialect) {
  Lines lines;
  FlowReportView view(report, options);
  dialect.begin(lines, view.program_name);
  if (view.empty()) {
    dialect.empty(lines);
    return lines.take();
  }
  const std::vector<Any> branches = view.branch_nodes();
  const std::vector<Any> edges = view.edges();
  // About what a line of each takes, so that the text is seldom moved as it grows.
  lines.reserve(80 * (view.nodes.size() + 2 * branches.size()) + 48 * edges.size());

  for (const ProcedureView& node : view.nodes) {
    if (!view.hidden(node.name)) dialect.procedure(lines, node, role_of(node, view.unreachable));
  }
  for (const auto& exit : view.exits) dialect.exit(lines, exit);
  if (options.show_external_calls) {
    NameSet seen;
    for (const Any& call : view.calls) {
      const std::string target = external_call_target(call);
      if (!target.empty() && seen.insert(target))
        dialect.external(lines, concat("EXT_", sanitize_id(target)), target);
    }
  }

  // An IF arm with nothing in it is left out, and so is the edge into it.
  IdSet skipped_arms;
  std::string id;
  for (const Any& item : branches) {
    const BranchView branch(item);
    id.clear();
    add_id(id, branch.raw_id);
    dialect.branch(lines, id, branch.type, branch.condition);
    for (std::size_t i = 0; i < branch.arm_count(); ++i) {
      const Any held = branch.arm(i);
      const ArmView arm(held);
      if (is_empty_if_arm(branch.type, arm)) {
        skipped_arms.insert(sanitize_id(arm.raw_id));
      } else {
        dialect.arm(lines, arm);
      }
    }
  }
  dialect.before_edges(lines);

  const Pairs rings = view.recursion_pairs();
  CallLines call_lines;
  std::string source_id, target_id;
  for (const Any& item : edges) {
    const EdgeView edge(item);
    if (edge.is(EdgeType::FallThrough) && !options.show_fall_through) continue;
    if (edge.traits().thru) continue;
    const std::string_view source = edge.source(), target = edge.target();
    source_id.clear();
    add_id(source_id, source);
    target_id.clear();
    if (edge.traits().calls) {
      add(target_id, "EXT_");
      add_id(target_id, target);
      if (!options.show_external_calls || !call_lines.draws(source_id, target_id, edge.short_label()))
        continue;
    } else {
      if (view.hidden(target)) continue;
      add_id(target_id, target);
      if (skipped_arms.contains(target_id)) continue;
    }
    const bool in_recursion = edge.traits().performs && !rings.empty() &&
                              rings.contains({std::string(source), std::string(target)});
    dialect.edge(lines, edge, source_id, target_id, in_recursion);
  }
  dialect.end(lines);
  return lines.take();
}

}  // namespace fernwick::flowchart

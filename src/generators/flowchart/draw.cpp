#include "generators/flowchart/flowchart.hpp"

// The one pass that both charts are drawn by: what is drawn, in which order, and what is left out.
namespace fernwick::flowchart {

std::string draw_flowchart(const Any& report, const FlowchartOptions& options, Dialect& dialect) {
  Lines lines;
  FlowReportView view(report, options);
  dialect.begin(lines, view.program_name);
  if (view.empty()) {
    dialect.empty(lines);
    return lines.text();
  }

  for (const ProcedureView& node : view.nodes) {
    if (!view.hidden(node.name)) dialect.procedure(lines, node, role_of(node, view.unreachable));
  }
  for (const auto& exit : view.exits) dialect.exit(lines, exit);
  if (options.show_external_calls) {
    NameSet seen;
    for (const Any& call : view.calls) {
      const std::string target = external_call_target(call);
      if (!target.empty() && seen.insert(target).second)
        dialect.external(lines, concat("EXT_", sanitize_id(target)), target);
    }
  }

  // An IF arm with nothing in it is left out, and so is the edge into it.
  NameSet skipped_arms;
  for (const FlowReportView::Branch& branch : view.branch_nodes()) {
    dialect.branch(lines, branch.id, branch.type, branch.condition);
    for (const ArmView& arm : branch.arms) {
      if (is_empty_if_arm(branch.type, arm)) {
        skipped_arms.insert(arm.id);
      } else {
        dialect.arm(lines, arm);
      }
    }
  }
  dialect.before_edges(lines);

  const Pairs rings = view.recursion_pairs();
  CallLines call_lines;
  for (const EdgeView& edge : view.edges()) {
    if (edge.is(EdgeType::FallThrough) && !options.show_fall_through) continue;
    if (edge.traits().thru) continue;
    const std::string_view source = edge.source(), target = edge.target();
    std::string target_id;
    if (edge.traits().calls) {
      target_id = concat("EXT_", sanitize_id(target));
      if (!options.show_external_calls ||
          !call_lines.draws(view.id_of(edge.source_object(), source), target_id, edge.short_label()))
        continue;
    } else {
      if (view.hidden(target)) continue;
      target_id = view.id_of(edge.target_object(), target);
      if (skipped_arms.contains(target_id)) continue;
    }
    const bool in_recursion = edge.traits().performs && !rings.empty() &&
                              rings.contains({std::string(source), std::string(target)});
    dialect.edge(lines, edge, view.id_of(edge.source_object(), source), target_id, in_recursion);
  }
  dialect.end(lines);
  return lines.text();
}

}  // namespace fernwick::flowchart

#include "generators/flowchart/flowchart.hpp"

// The one pass that both charts are drawn by: what is drawn, in which order, and what is left out.
namespace fernwick::flowchart {

std::string draw_flowchart(const Any& report, const FlowchartOptions& options, Dialect& dialect) {
  Lines lines;
  const FlowReportView view(report, options);
  dialect.begin(lines, view.program_name);
  if (view.empty()) {
    dialect.empty(lines);
    return join(lines, "\n");
  }

  for (const Any& node : view.nodes) {
    const std::string name = name_attr(node, "name"_t);
    if (!view.hidden(name))
      dialect.procedure(lines, node, sanitize_id(name), role_of(node, view.unreachable));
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
  for (const Any& branch : view.branch_nodes()) {
    const std::string type = text_attr(branch, "branch_type"_t);
    dialect.branch(lines, sanitize_id(text_attr(branch, "node_id"_t)), type,
                   text_attr(branch, "condition_text"_t));
    for (const Any& arm : items(attr(branch, "arms"_t))) {
      const std::string arm_id = sanitize_id(text_attr(arm, "arm_id"_t));
      if (is_empty_if_arm(type, arm)) {
        skipped_arms.insert(arm_id);
      } else {
        dialect.arm(lines, arm_id, arm);
      }
    }
  }
  dialect.before_edges(lines);

  const Pairs rings = view.recursion_pairs();
  CallLines call_lines;
  for (const Any& item : view.edges()) {
    const EdgeView edge(item);
    if (edge.is(EdgeType::FallThrough) && !options.show_fall_through) continue;
    if (edge.traits().thru) continue;
    const std::string source = edge.source(), target = edge.target();
    std::string target_id;
    if (edge.traits().calls) {
      target_id = concat("EXT_", sanitize_id(target));
      if (!options.show_external_calls ||
          !call_lines.draws(sanitize_id(source), target_id, edge.short_label()))
        continue;
    } else {
      if (view.hidden(target)) continue;
      target_id = sanitize_id(target);
      if (skipped_arms.contains(target_id)) continue;
    }
    dialect.edge(lines, edge, sanitize_id(source), target_id,
                 edge.traits().performs && rings.contains({source, target}));
  }
  dialect.end(lines);
  return join(lines, "\n");
}

}  // namespace fernwick::flowchart

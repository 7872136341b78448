#include "generators/flowchart/flowchart.hpp"

namespace fernwick::flowchart {
namespace {

// DOT keywords ignore case, so a paragraph named NODE must be quoted.
constexpr std::string_view dot_keywords[] = {"node", "edge", "graph", "digraph", "subgraph", "strict"};

std::string dot_id(std::string_view id) {
  for (const std::string_view keyword : dot_keywords) {
    if (equals_ignoring_case(id, keyword)) return concat('"', id, '"');
  }
  return std::string(id);
}

const RoleColors& colors_of(std::string_view role) {
  for (const RoleColors& colors : dot_colors) {
    if (colors.role == role) return colors;
  }
  return dot_colors[std::size(dot_colors) - 1];
}

std::string node_statement(std::string_view id, std::string_view label, std::string_view shape,
                           std::string_view fill, std::string_view font) {
  return concat("    ", dot_id(id), " [label=", label, ", shape=", shape, ", fillcolor=\"", fill,
                "\", fontcolor=\"", font, "\"];");
}

std::string node_statement(std::string_view id, std::string_view label, std::string_view shape,
                           std::string_view role) {
  const RoleColors& colors = colors_of(role);
  return node_statement(id, label, shape, colors.fill, colors.font);
}

void set(Attributes& attributes, std::string_view name, std::string value) {
  for (auto& [key, held] : attributes) {
    if (key == name) {
      held = std::move(value);
      return;
    }
  }
  attributes.emplace_back(name, std::move(value));
}

}  // namespace

std::string dot_str(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string dot_node_role(const Any& node, const NameSet& unreachable) {
  if (flag(node, "is_entry_point"_t)) return "entry";
  if (flag(node, "is_exit_point"_t)) return "exit";
  if (unreachable.contains(name_attr(node, "name"_t))) return "unreachable";
  return "default";
}

std::string dot_node_label(const Any& node, const FlowchartOptions& options) {
  const std::string name = name_attr(node, "name"_t);
  const long long count = number_attr(node, "statement_count"_t);
  if (!options.show_statement_counts || count <= 0) return dot_str(name);
  std::string label = dot_str(name);
  label.pop_back();
  return concat(label, "\\n(", count, " stmts)\"");
}

Attributes dot_edge_attributes(std::string_view etype, const Any& edge, const FlowchartOptions& options) {
  Attributes attributes;
  if (etype == "FALL_THROUGH") {
    set(attributes, "style", "dashed");
  } else if (is_one_of(etype, goto_edge_types)) {
    set(attributes, "penwidth", "2");
  }
  const bool is_loop = flag(edge, "is_loop"_t);
  if (is_loop) set(attributes, "color", "darkorange");
  const bool has_condition = flag(edge, "condition"_t);
  std::optional<std::string> label;
  if (options.show_edge_labels && is_one_of(etype, verbose_edge_types)) {
    const bool shows_condition = is_one_of(etype, arm_edge_types) && has_condition;
    label = shows_condition ? text_attr(edge, "condition"_t) : std::string(short_edge_label(etype));
    if (is_loop) *label += " (loop)";
  } else if (options.show_edge_labels && etype == "PERFORM" && has_condition) {
    label = concat(short_edge_label(etype), " UNTIL ", text_attr(edge, "condition"_t));
    if (is_loop) *label += " (loop)";
  } else if (is_loop) {
    label = "(loop)";
  }
  if (label) set(attributes, "label", *label);
  if (flag(edge, "thru_target"_t) && flag(edge, "range_members"_t)) {
    const std::string range =
        concat(label.value_or(""), " [THRU ", nb::len(attr(edge, "range_members"_t).get()), ']');
    set(attributes, "label", std::string(strip(range)));
  }
  return attributes;
}

std::string dot_flowchart(const Any& report, const FlowchartOptions& options) {
  std::vector<std::string> lines;
  const Any program = attr(report, "program_name"_t);
  const std::string name = truthy(program.get()) ? text_attr(report, "program_name"_t) : "PROGRAM";
  lines.push_back(concat("digraph ", dot_str(name), " {"));
  lines.emplace_back("    rankdir=TB;");
  lines.emplace_back("    node [fontname=\"Courier New\", fontsize=10, style=filled];");
  lines.emplace_back("    edge [fontname=\"Courier New\", fontsize=9];");
  lines.emplace_back();

  const ChartContents chart(report, options);
  if (chart.empty()) {
    lines.emplace_back("    EMPTY [label=\"No procedures found\"];");
    lines.emplace_back("}");
    return join(lines, "\n");
  }
  const auto hidden = [&](const std::string& procedure) { return chart.hidden(procedure); };
  const std::vector<Any>& calls = chart.calls;

  for (const Any& node : chart.nodes) {
    const std::string node_name = name_attr(node, "name"_t);
    if (hidden(node_name)) continue;
    const bool is_paragraph = text_attr(node, "procedure_type"_t) == "PARAGRAPH";
    lines.push_back(node_statement(sanitize_id(node_name), dot_node_label(node, options),
                                   is_paragraph ? "box" : "ellipse", dot_node_role(node, chart.unreachable)));
  }

  for (const auto& exit : chart.exits) {
    lines.push_back(node_statement(exit.exit_id, dot_str(exit.label), "doublecircle", "#1b1b1b", "#c1121f"));
    lines.push_back(concat("    ", dot_id(exit.procedure_id), " -> ", dot_id(exit.exit_id), ';'));
  }

  if (options.show_external_calls) {
    NameSet seen;
    for (const Any& call : calls) {
      const std::string target = external_call_target(call);
      if (target.empty() || !seen.insert(target).second) continue;
      lines.push_back(
          node_statement(concat("EXT_", sanitize_id(target)), dot_str(target), "ellipse", "external"));
    }
  }

  NameSet skipped_arms;
  for (const Any& branch : items(attr(report, "branch_nodes"_t))) {
    const std::string type = text_attr(branch, "branch_type"_t);
    const std::string label = concat('[', type, "] ", text_attr(branch, "condition_text"_t));
    lines.push_back(
        node_statement(sanitize_id(text_attr(branch, "node_id"_t)), dot_str(label), "diamond", "branch"));
    for (const Any& arm : items(attr(branch, "arms"_t))) {
      const std::string arm_id = sanitize_id(text_attr(arm, "arm_id"_t));
      if (is_empty_if_arm(type, arm)) {
        skipped_arms.insert(arm_id);
        continue;
      }
      std::string text = arm_summary_label(arm);
      const long long count = number_attr(arm, "statement_count"_t);
      if (flag(arm, "summary"_t) && count > 1) text += concat(" (+", count - 1, " more)");
      lines.push_back(node_statement(arm_id, dot_str(text), "box", "arm"));
    }
  }
  lines.emplace_back();

  const Pairs rings = recursion_pairs(report);
  NameSet drawn_calls;
  for (const Any& edge : items(attr(report, "edges"_t))) {
    const std::string etype = edge_type_text(edge);
    if (etype == "FALL_THROUGH" && !options.show_fall_through) continue;
    if (etype.ends_with("_THRU")) continue;
    const std::string source = text_attr(edge, "source"_t), target = text_attr(edge, "target"_t);
    std::string head;
    if (etype == "CALL" || etype == "CALL_DYNAMIC") {
      head = concat("EXT_", sanitize_id(target));
      if (!options.show_external_calls || is_drawn_call(drawn_calls, sanitize_id(source), head)) continue;
    } else {
      if (hidden(target)) continue;
      head = sanitize_id(target);
      if (skipped_arms.contains(head)) continue;
    }
    Attributes attributes = dot_edge_attributes(etype, edge, options);
    if (is_one_of(etype, perform_edge_types) && rings.contains({source, target})) {
      set(attributes, "color", "#e0a800");
      set(attributes, "style", "dashed");
    } else if (is_one_of(etype, goto_edge_types)) {
      set(attributes, "color", "#d6336c");
      set(attributes, "style", "dashed");
    }
    std::string line = concat("    ", dot_id(sanitize_id(source)), " -> ", dot_id(head));
    if (!attributes.empty()) {
      std::vector<std::string> pairs;
      for (const auto& [key, value] : attributes) pairs.push_back(concat(key, '=', dot_str(value)));
      line += concat(" [", join(pairs, ", "), ']');
    }
    lines.push_back(line + ';');
  }
  lines.emplace_back("}");
  return join(lines, "\n");
}

}  // namespace fernwick::flowchart

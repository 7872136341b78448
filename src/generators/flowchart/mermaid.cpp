#include "generators/flowchart/flowchart.hpp"

namespace fernwick::flowchart {
namespace {

constexpr std::string_view class_lines[] = {"    classDef entry fill:#2d6a4f,stroke:#1b4332,color:#fff",
                                            "    classDef exit fill:#c1121f,stroke:#780000,color:#fff",
                                            "    classDef unreachable fill:#adb5bd,stroke:#6c757d,color:#333",
                                            "    classDef external fill:#6a0dad,stroke:#3d007a,color:#fff",
                                            "    classDef branch fill:#ffd60a,stroke:#e9c46a,color:#333",
                                            "    classDef arm fill:#caf0f8,stroke:#0096c7,color:#333",
                                            "    classDef terminal fill:#1b1b1b,stroke:#c1121f,color:#fff"};

std::string node_line(std::string_view id, std::string_view open, std::string_view label,
                      std::string_view close) {
  return concat("    ", id, open, label, close);
}

std::string quoted(std::string_view text) { return concat('"', text, '"'); }

std::string class_line(std::string_view id, std::string_view name) {
  return concat("    class ", id, ' ', name);
}

}  // namespace

std::string mermaid_node_label(const Any& node, const FlowchartOptions& options) {
  const std::string name = escape_mermaid_label(name_attr(node, "name"_t));
  const long long count = number_attr(node, "statement_count"_t);
  if (options.show_statement_counts && count > 0) return concat('"', name, "\\n(", count, " stmts)\"");
  return quoted(name);
}

std::pair<std::string, std::vector<std::string>> mermaid_edge_style(std::string_view etype, const Any& edge,
                                                                    const FlowchartOptions& options) {
  std::string arrow = "-->";
  if (etype == "FALL_THROUGH") arrow = "-.->";
  if (is_one_of(etype, goto_edge_types)) arrow = "==>";
  std::vector<std::string> parts;
  const bool has_condition = flag(edge, "condition"_t);
  if (options.show_edge_labels && is_one_of(etype, verbose_edge_types)) {
    const bool shows_condition = is_one_of(etype, arm_edge_types) && has_condition;
    parts.push_back(shows_condition ? text_attr(edge, "condition"_t) : std::string(short_edge_label(etype)));
  } else if (options.show_edge_labels && etype == "PERFORM" && has_condition) {
    parts.push_back(concat(short_edge_label(etype), " UNTIL ", text_attr(edge, "condition"_t)));
  }
  if (flag(edge, "is_loop"_t)) parts.emplace_back("(loop)");
  if (flag(edge, "thru_target"_t) && flag(edge, "range_members"_t))
    parts.push_back(concat("[THRU ", nb::len(attr(edge, "range_members"_t).get()), ']'));
  return {arrow, parts};
}

std::string mermaid_flowchart(const Any& report, const FlowchartOptions& options) {
  std::vector<std::string> lines;
  const Any program = attr(report, "program_name"_t);
  const std::string name = truthy(program.get()) ? text_attr(report, "program_name"_t) : "PROGRAM";
  lines.push_back(concat("%% Program: ", escape_mermaid_label(name)));
  lines.emplace_back("flowchart TD");
  for (const std::string_view line : class_lines) lines.emplace_back(line);

  const ChartContents chart(report, options);
  if (chart.empty()) {
    lines.emplace_back("    EMPTY[No procedures found]");
    return join(lines, "\n");
  }
  const auto hidden = [&](const std::string& procedure) { return chart.hidden(procedure); };
  const std::vector<Any>& calls = chart.calls;

  for (const Any& node : chart.nodes) {
    const std::string node_name = name_attr(node, "name"_t);
    if (hidden(node_name)) continue;
    const std::string id = sanitize_id(node_name);
    const bool is_section = text_attr(node, "procedure_type"_t) == "SECTION";
    lines.push_back(
        node_line(id, is_section ? "(" : "[", mermaid_node_label(node, options), is_section ? ")" : "]"));
    if (flag(node, "is_entry_point"_t)) {
      lines.push_back(class_line(id, "entry"));
    } else if (flag(node, "is_exit_point"_t)) {
      lines.push_back(class_line(id, "exit"));
    } else if (chart.unreachable.contains(node_name)) {
      lines.push_back(class_line(id, "unreachable"));
    }
  }

  for (const auto& exit : chart.exits) {
    lines.push_back(node_line(exit.exit_id, "(((", quoted(escape_mermaid_label(exit.label)), ")))"));
    lines.push_back(concat("    ", exit.procedure_id, " --> ", exit.exit_id));
    lines.push_back(class_line(exit.exit_id, "terminal"));
  }
  const std::size_t terminal_links = chart.exits.size();

  if (options.show_external_calls) {
    NameSet seen;
    for (const Any& call : calls) {
      const std::string target = external_call_target(call);
      if (target.empty() || !seen.insert(target).second) continue;
      const std::string id = concat("EXT_", sanitize_id(target));
      lines.push_back(node_line(id, "([", quoted(escape_mermaid_label(target)), "])"));
      lines.push_back(class_line(id, "external"));
    }
  }

  NameSet skipped_arms;
  for (const Any& branch : items(attr(report, "branch_nodes"_t))) {
    const std::string id = sanitize_id(text_attr(branch, "node_id"_t));
    const std::string type = text_attr(branch, "branch_type"_t);
    const std::string condition = escape_mermaid_label(text_attr(branch, "condition_text"_t));
    lines.push_back(
        node_line(id, "{", quoted(concat('[', escape_mermaid_label(type), "] ", condition)), "}"));
    lines.push_back(class_line(id, "branch"));
    for (const Any& arm : items(attr(branch, "arms"_t))) {
      const std::string arm_id = sanitize_id(text_attr(arm, "arm_id"_t));
      if (is_empty_if_arm(type, arm)) {
        skipped_arms.insert(arm_id);
        continue;
      }
      std::string text = escape_mermaid_label(arm_summary_label(arm));
      const long long count = number_attr(arm, "statement_count"_t);
      if (flag(arm, "summary"_t) && count > 1) text += concat("\\n+", count - 1, " more");
      lines.push_back(node_line(arm_id, "[", quoted(text), "]"));
      lines.push_back(class_line(arm_id, "arm"));
    }
  }

  const Pairs rings = recursion_pairs(report);
  std::vector<std::string> link_styles;
  std::size_t link_index = terminal_links;
  NameSet drawn_calls;
  for (const Any& edge : items(attr(report, "edges"_t))) {
    const std::string etype = edge_type_text(edge);
    if (etype == "FALL_THROUGH" && !options.show_fall_through) continue;
    if (etype.ends_with("_THRU")) continue;
    const std::string source = text_attr(edge, "source"_t), target = text_attr(edge, "target"_t);
    std::string target_id;
    if (etype == "CALL" || etype == "CALL_DYNAMIC") {
      if (!options.show_external_calls) continue;
      target_id = concat("EXT_", sanitize_id(target));
      if (is_drawn_call(drawn_calls, sanitize_id(source), target_id)) continue;
    } else {
      if (hidden(target)) continue;
      target_id = sanitize_id(target);
      if (skipped_arms.contains(target_id)) continue;
    }
    const auto [arrow, parts] = mermaid_edge_style(etype, edge, options);
    const std::string source_id = sanitize_id(source);
    if (parts.empty()) {
      lines.push_back(concat("    ", source_id, ' ', arrow, ' ', target_id));
    } else {
      lines.push_back(concat("    ", source_id, ' ', arrow, "|\"", escape_mermaid_label(join(parts, " ")),
                             "\"| ", target_id));
    }
    if (is_one_of(etype, perform_edge_types) && rings.contains({source, target})) {
      link_styles.push_back(concat("    linkStyle ", link_index, ' ', recursion_link_style));
    } else if (is_one_of(etype, goto_edge_types)) {
      link_styles.push_back(concat("    linkStyle ", link_index, ' ', goto_link_style));
    }
    ++link_index;
  }
  lines.insert(lines.end(), link_styles.begin(), link_styles.end());
  return join(lines, "\n");
}

}  // namespace fernwick::flowchart

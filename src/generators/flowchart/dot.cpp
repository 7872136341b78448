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

// Graphviz takes line breaks and tabs in a quoted string, and no other control character: those are
// shown as \xNN.
std::string dot_str(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if ((code < 0x20 && c != '\n' && c != '\r' && c != '\t') || code == 0x7F) {
      static constexpr char digits[] = "0123456789ABCDEF";
      out += concat("\\\\x", digits[code >> 4], digits[code & 0xF]);
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string_view dot_node_role(const ProcedureView& node, const NameSet& unreachable) {
  return role_names[static_cast<int>(role_of(node, unreachable))];
}

std::string dot_node_label(const ProcedureView& node, const FlowchartOptions& options) {
  const long long count = node.statement_count;
  if (!options.show_statement_counts || count <= 0) return dot_str(node.name);
  std::string label = dot_str(node.name);
  label.pop_back();
  return concat(label, "\\n(", count, " stmts)\"");
}

Attributes dot_edge_attributes(const EdgeView& edge, const FlowchartOptions& options) {
  const EdgeTraits& traits = edge.traits();
  Attributes attributes;
  if (edge.is(EdgeType::FallThrough)) {
    set(attributes, "style", "dashed");
    // Every procedure falls into the next, and ranking by these edges too makes a chart that Graphviz
    // takes minutes to lay out.
    set(attributes, "constraint", "false");
  } else if (traits.jumps) {
    set(attributes, "penwidth", "2");
  }
  const bool is_loop = edge.is_loop();
  if (is_loop) set(attributes, "color", "darkorange");
  const bool has_condition = edge.has_condition();
  std::optional<std::string> label;
  if (options.show_edge_labels && traits.labelled) {
    const bool shows_condition = traits.arm && has_condition;
    label = std::string(shows_condition ? edge.condition() : edge.short_label());
    if (is_loop) *label += " (loop)";
  } else if (options.show_edge_labels && edge.is(EdgeType::Perform) && has_condition) {
    label = concat(edge.short_label(), " UNTIL ", edge.condition());
    if (is_loop) *label += " (loop)";
  } else if (is_loop) {
    label = "(loop)";
  }
  if (label) set(attributes, "label", *label);
  if (const auto members = edge.range_size()) {
    const std::string range = concat(label.value_or(""), " [THRU ", *members, ']');
    set(attributes, "label", std::string(strip(range)));
  }
  return attributes;
}

namespace {

class Dot final : public Dialect {
 public:
  explicit Dot(const FlowchartOptions& options) : options_(options) {}

  void begin(Lines& lines, const std::string& program) override {
    lines.push_back(concat("digraph ", dot_str(program), " {"));
    lines.emplace_back("    rankdir=TB;");
    lines.emplace_back("    node [fontname=\"Courier New\", fontsize=10, style=filled];");
    lines.emplace_back("    edge [fontname=\"Courier New\", fontsize=9];");
    lines.emplace_back();
  }

  void empty(Lines& lines) override {
    lines.emplace_back("    EMPTY [label=\"No procedures found\"];");
    lines.emplace_back("}");
  }

  void procedure(Lines& lines, const ProcedureView& node, Role role) override {
    const bool is_paragraph = node.procedure_type == "PARAGRAPH";
    lines.push_back(node_statement(node.id, dot_node_label(node, options_), is_paragraph ? "box" : "ellipse",
                                   role_names[static_cast<int>(role)]));
  }

  void exit(Lines& lines, const FlowReportView::Exit& exit) override {
    lines.push_back(node_statement(exit.exit_id, dot_str(exit.label), "doublecircle", "#1b1b1b", "#c1121f"));
    lines.push_back(concat("    ", dot_id(exit.procedure_id), " -> ", dot_id(exit.exit_id), ';'));
  }

  void external(Lines& lines, const std::string& id, const std::string& program) override {
    lines.push_back(node_statement(id, dot_str(program), "ellipse", "external"));
  }

  void branch(Lines& lines, const std::string& id, const std::string& type,
              const std::string& condition) override {
    lines.push_back(node_statement(id, dot_str(concat('[', type, "] ", condition)), "diamond", "branch"));
  }

  void arm(Lines& lines, const ArmView& arm) override {
    std::string text = arm.text;
    if (arm.has_summary && arm.statement_count > 1) text += concat(" (+", arm.statement_count - 1, " more)");
    lines.push_back(node_statement(arm.id, dot_str(text), "box", "arm"));
  }

  void before_edges(Lines& lines) override { lines.emplace_back(); }

  void edge(Lines& lines, const EdgeView& edge, const std::string& source_id, const std::string& target_id,
            bool in_recursion) override {
    Attributes attributes = dot_edge_attributes(edge, options_);
    if (in_recursion) {
      set(attributes, "color", "#e0a800");
      set(attributes, "style", "dashed");
    } else if (edge.traits().jumps) {
      set(attributes, "color", "#d6336c");
      set(attributes, "style", "dashed");
    }
    std::string line = concat("    ", dot_id(source_id), " -> ", dot_id(target_id));
    if (!attributes.empty()) {
      std::vector<std::string> pairs;
      for (const auto& [key, value] : attributes) pairs.push_back(concat(key, '=', dot_str(value)));
      line += concat(" [", join(pairs, ", "), ']');
    }
    lines.push_back(line + ';');
  }

  void end(Lines& lines) override { lines.emplace_back("}"); }

 private:
  const FlowchartOptions& options_;
};

}  // namespace

std::string dot_flowchart(const Any& report, const FlowchartOptions& options) {
  Dot dialect(options);
  return draw_flowchart(report, options, dialect);
}

}  // namespace fernwick::flowchart

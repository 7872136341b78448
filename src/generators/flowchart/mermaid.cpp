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

// The words that Mermaid reads as its own where a node's id would stand, as they are spelt.
constexpr std::string_view mermaid_keywords[] = {
    "end",   "style",     "class",    "classDef",  "linkStyle", "click",       "call",
    "graph", "flowchart", "subgraph", "direction", "href",      "interpolate", "_self"};

/// An id that no keyword spells. The ids of a parsed program are in upper case and never one.
std::string mermaid_id(const std::string& id) {
  return is_one_of(id, mermaid_keywords) ? concat("N_", id) : id;
}

// Mermaid numbers its links in the order they are written, the links to terminal nodes first, and styles
// them at the end by those numbers.
class Mermaid final : public Dialect {
 public:
  explicit Mermaid(const FlowchartOptions& options) : options_(options) {}

  void begin(Lines& lines, const std::string& program) override {
    lines.push_back(concat("%% Program: ", escape_mermaid_label(program)));
    lines.emplace_back("flowchart TD");
    for (const std::string_view line : class_lines) lines.emplace_back(line);
  }

  void empty(Lines& lines) override { lines.emplace_back("    EMPTY[No procedures found]"); }

  void procedure(Lines& lines, const ProcedureView& node, Role role) override {
    const bool is_section = node.procedure_type == "SECTION";
    const std::string shown = mermaid_id(node.id);
    lines.push_back(
        node_line(shown, is_section ? "(" : "[", mermaid_node_label(node, options_), is_section ? ")" : "]"));
    if (role != Role::Default) lines.push_back(class_line(shown, role_names[static_cast<int>(role)]));
  }

  void exit(Lines& lines, const FlowReportView::Exit& exit) override {
    lines.push_back(node_line(exit.exit_id, "(((", quoted(escape_mermaid_label(exit.label)), ")))"));
    lines.push_back(concat("    ", mermaid_id(exit.procedure_id), " --> ", exit.exit_id));
    lines.push_back(class_line(exit.exit_id, "terminal"));
    ++link_index_;
  }

  void external(Lines& lines, const std::string& id, const std::string& program) override {
    lines.push_back(node_line(id, "([", quoted(escape_mermaid_label(program)), "])"));
    lines.push_back(class_line(id, "external"));
  }

  void branch(Lines& lines, const std::string& id, const std::string& type,
              const std::string& condition) override {
    lines.push_back(node_line(
        id, "{", quoted(concat('[', escape_mermaid_label(type), "] ", escape_mermaid_label(condition))),
        "}"));
    lines.push_back(class_line(id, "branch"));
  }

  void arm(Lines& lines, const ArmView& arm) override {
    std::string text = escape_mermaid_label(arm.text);
    const long long count = arm.statement_count;
    if (arm.has_summary && count > 1) text += concat("\\n+", count - 1, " more");
    lines.push_back(node_line(arm.id, "[", quoted(text), "]"));
    lines.push_back(class_line(arm.id, "arm"));
  }

  void edge(Lines& lines, const EdgeView& edge, const std::string& source_id, const std::string& target_id,
            bool in_recursion) override {
    const auto [arrow, parts] = mermaid_edge_style(edge, options_);
    const std::string source = mermaid_id(source_id), target = mermaid_id(target_id);
    if (parts.empty()) {
      lines.push_back(concat("    ", source, ' ', arrow, ' ', target));
    } else {
      lines.push_back(
          concat("    ", source, ' ', arrow, "|\"", escape_mermaid_label(join(parts, " ")), "\"| ", target));
    }
    if (in_recursion) {
      link_styles_.push_back(concat("    linkStyle ", link_index_, ' ', recursion_link_style));
    } else if (edge.traits().jumps) {
      link_styles_.push_back(concat("    linkStyle ", link_index_, ' ', goto_link_style));
    }
    ++link_index_;
  }

  void end(Lines& lines) override { lines.append(link_styles_); }

 private:
  const FlowchartOptions& options_;
  std::size_t link_index_ = 0;
  Lines link_styles_;
};

}  // namespace

std::string mermaid_node_label(const ProcedureView& node, const FlowchartOptions& options) {
  const std::string name = escape_mermaid_label(node.name);
  const long long count = node.statement_count;
  if (options.show_statement_counts && count > 0) return concat('"', name, "\\n(", count, " stmts)\"");
  return quoted(name);
}

std::pair<std::string, std::vector<std::string>> mermaid_edge_style(const EdgeView& edge,
                                                                    const FlowchartOptions& options) {
  const EdgeTraits& traits = edge.traits();
  std::string arrow = "-->";
  if (edge.is(EdgeType::FallThrough)) arrow = "-.->";
  if (traits.jumps) arrow = "==>";
  std::vector<std::string> parts;
  const bool has_condition = edge.has_condition();
  if (options.show_edge_labels && traits.labelled) {
    const bool shows_condition = traits.arm && has_condition;
    parts.emplace_back(shows_condition ? edge.condition() : edge.short_label());
  } else if (options.show_edge_labels && edge.is(EdgeType::Perform) && has_condition) {
    parts.push_back(concat(edge.short_label(), " UNTIL ", edge.condition()));
  }
  if (edge.is_loop()) parts.emplace_back("(loop)");
  if (const auto members = edge.range_size()) parts.push_back(concat("[THRU ", *members, ']'));
  return {arrow, parts};
}

std::string mermaid_flowchart(const Any& report, const FlowchartOptions& options) {
  Mermaid dialect(options);
  return draw_flowchart(report, options, dialect);
}

}  // namespace fernwick::flowchart

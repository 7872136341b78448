/*
 * Turns a program-flow report into the text of a Mermaid flowchart. `mermaid_flowchart` makes one
 * `Mermaid` dialect for one drawing and hands it to `draw_flowchart`; the dialect writes nodes,
 * links and class lines into the `Lines` it is given. It keeps a running link number and a
 * separate list of link styles, which `end` puts after the rest, so the number must go up once for
 * each link written. The arrow and label pieces of an edge come from one template, which
 * `mermaid_edge_style` uses too.
 */
#include "generators/flowchart/flowchart.hpp"

namespace fernwick::flowchart {
namespace {

// The name after `classDef` is what a `class` line refers to, so a node takes its colours only if
// the name given to `add_class_line` stands here.
constexpr std::string_view class_lines[] = {"    classDef entry fill:#2d6a4f,stroke:#1b4332,color:#fff",
                                            "    classDef exit fill:#c1121f,stroke:#780000,color:#fff",
                                            "    classDef unreachable fill:#adb5bd,stroke:#6c757d,color:#333",
                                            "    classDef external fill:#6a0dad,stroke:#3d007a,color:#fff",
                                            "    classDef branch fill:#ffd60a,stroke:#e9c46a,color:#333",
                                            "    classDef arm fill:#caf0f8,stroke:#0096c7,color:#333",
                                            "    classDef terminal fill:#1b1b1b,stroke:#c1121f,color:#fff"};

// The words that Mermaid reads as its own where a node's id would stand, as they are spelt.
constexpr std::string_view mermaid_keywords[] = {
    "end",   "style",     "class",    "classDef",  "linkStyle", "click",       "call",
    "graph", "flowchart", "subgraph", "direction", "href",      "interpolate", "_self"};

/// Appends an id that no keyword spells. The ids of a parsed program are in upper case and never one.
void add_mermaid_id(std::string& out, std::string_view id) {
  // `end` becomes `N_end`, while `END` stays as it is. A node and its links must both come through
  // here, or Mermaid would take them for two nodes.
  if (is_one_of(id, mermaid_keywords)) out += "N_";
  out += id;
}

// The arrow of an edge, and its label handed to `part` a piece at a time: the label is the pieces of all
// calls, those of one call together, with a space between calls.
std::string_view mermaid_edge_parts(const EdgeView& edge, const FlowchartOptions& options, auto part) {
  const EdgeTraits& traits = edge.traits();
  std::string_view arrow = "-->";
  if (edge.is(EdgeType::FallThrough)) arrow = "-.->";
  // Jumps are tested last, so their thick arrow wins over the other two.
  if (traits.jumps) arrow = "==>";
  const bool has_condition = edge.has_condition();
  if (options.show_edge_labels && traits.labelled) {
    // An edge into an arm shows its condition if it has one, else the short label of its type.
    const bool shows_condition = traits.arm && has_condition;
    part(shows_condition ? edge.condition() : edge.short_label());
  } else if (options.show_edge_labels && edge.is(EdgeType::Perform) && has_condition) {
    part(edge.short_label(), " UNTIL ", edge.condition());
  }
  // Unlike the labels above, these two marks do not depend on `show_edge_labels`. A range of 3
  // adds `[THRU 3]`.
  if (edge.is_loop()) part("(loop)");
  if (const auto members = edge.range_size()) part("[THRU ", *members, ']');
  return arrow;
}

// `write_id` comes from the caller because the kinds of node spell their ids in different ways. It
// must write the same id as the node's own line.
void add_class_line(Lines& lines, auto write_id, std::string_view name) {
  std::string& out = lines.line();
  out += "    class ";
  write_id(out);
  add(out, ' ', name);
}

// Mermaid numbers its links in the order they are written, the links to terminal nodes first, and styles
// them at the end by those numbers.
class Mermaid final : public Dialect {
 public:
  // Only a reference is kept, so the options must outlive the dialect.
  explicit Mermaid(const FlowchartOptions& options) : options_(options) {}

  void begin(Lines& lines, const std::string& program) override {
    std::string& out = lines.line();
    out += "%% Program: ";
    add_mermaid_label(out, program);
    lines.emplace_back("flowchart TD");
    for (const std::string_view line : class_lines) lines.emplace_back(line);
  }

  void empty(Lines& lines) override { lines.emplace_back("    EMPTY[No procedures found]"); }

  void procedure(Lines& lines, const ProcedureView& node, Role role) override {
    const bool is_section = node.procedure_type == "SECTION";
    std::string& out = lines.line();
    out += "    ";
    add_mermaid_id(out, node.id);
    out += is_section ? "(" : "[";
    add_node_label(out, node);
    out += is_section ? ")" : "]";
    // `role_names` is indexed by the value of the enum, so the two must keep the same order.
    if (role != Role::Default)
      add_class_line(
          lines, [&](std::string& to) { add_mermaid_id(to, node.id); }, role_names[static_cast<int>(role)]);
  }

  void exit(Lines& lines, const FlowReportView::Exit& exit) override {
    std::string& out = lines.line();
    add(out, "    ", exit.exit_id, "(((\"");
    add_mermaid_label(out, exit.label);
    out += "\")))";
    std::string& link = lines.line();
    link += "    ";
    add_mermaid_id(link, exit.procedure_id);
    add(link, " --> ", exit.exit_id);
    add_class_line(lines, [&](std::string& to) { to += exit.exit_id; }, "terminal");
    // This link takes a number as well: after two exits, the first edge is number 2, counted from
    // 0.
    ++link_index_;
  }

  void external(Lines& lines, const std::string& id, const std::string& program) override {
    std::string& out = lines.line();
    add(out, "    ", id, "([\"");
    add_mermaid_label(out, program);
    out += "\"])";
    add_class_line(lines, [&](std::string& to) { to += id; }, "external");
  }

  void branch(Lines& lines, std::string_view id, std::string_view type, std::string_view condition) override {
    std::string& out = lines.line();
    add(out, "    ", id, "{\"[");
    add_mermaid_label(out, type);
    out += "] ";
    add_mermaid_label(out, condition);
    out += "\"}";
    add_class_line(lines, [&](std::string& to) { to += id; }, "branch");
  }

  void arm(Lines& lines, const ArmView& arm) override {
    std::string& out = lines.line();
    out += "    ";
    add_id(out, arm.raw_id);
    out += "[\"";
    add_mermaid_label(out, arm.text);
    const long long count = arm.statement_count;
    // The text counts as one statement, so 5 statements give `+4 more`, and a single one adds
    // nothing.
    if (arm.has_summary && count > 1) add(out, "\\n+", count - 1, " more");
    out += "\"]";
    add_class_line(lines, [&](std::string& to) { add_id(to, arm.raw_id); }, "arm");
  }

  void edge(Lines& lines, const EdgeView& edge, std::string_view source_id, std::string_view target_id,
            bool in_recursion) override {
    label_.clear();
    std::size_t parts = 0;
    // Each call of the lambda is one part, and a space goes before every part but the first. No
    // call at all leaves `parts` at 0, and the link is then written without the bars of a label.
    const std::string_view arrow = mermaid_edge_parts(edge, options_, [&](const auto&... pieces) {
      if (parts++ > 0) label_ += ' ';
      add(label_, pieces...);
    });
    std::string& out = lines.line();
    out += "    ";
    add_mermaid_id(out, source_id);
    add(out, ' ', arrow);
    if (parts == 0) {
      out += ' ';
    } else {
      out += "|\"";
      // The pieces arrive raw and are escaped here, once, as a joined label.
      add_mermaid_label(out, label_);
      out += "\"| ";
    }
    add_mermaid_id(out, target_id);
    // Recursion goes before a jump, so an edge gets one style line at most. `link_index_` still
    // holds this edge's own number here and moves on afterwards.
    if (in_recursion) {
      add(link_styles_.line(), "    linkStyle ", link_index_, ' ', recursion_link_style);
    } else if (edge.traits().jumps) {
      add(link_styles_.line(), "    linkStyle ", link_index_, ' ', goto_link_style);
    }
    ++link_index_;
  }

  void end(Lines& lines) override { lines.append(link_styles_); }

 private:
  void add_node_label(std::string& out, const ProcedureView& node) const {
    out += '"';
    add_mermaid_label(out, node.name);
    const long long count = node.statement_count;
    if (options_.show_statement_counts && count > 0) add(out, "\\n(", count, " stmts)");
    out += '"';
  }

  const FlowchartOptions& options_;
  std::size_t link_index_ = 0;
  Lines link_styles_;
  std::string label_;
};

}  // namespace

// Builds the same text as `Mermaid::add_node_label`, quotes included, so a change to the format of
// one belongs in the other.
std::string mermaid_node_label(const ProcedureView& node, const FlowchartOptions& options) {
  std::string label = "\"";
  add_mermaid_label(label, node.name);
  const long long count = node.statement_count;
  if (options.show_statement_counts && count > 0) add(label, "\\n(", count, " stmts)");
  label += '"';
  return label;
}

// The parts stay separate and unescaped here, whereas a drawn edge joins them with spaces and
// escapes the result.
std::pair<std::string, std::vector<std::string>> mermaid_edge_style(const EdgeView& edge,
                                                                    const FlowchartOptions& options) {
  std::vector<std::string> parts;
  const std::string_view arrow =
      mermaid_edge_parts(edge, options, [&](const auto&... pieces) { parts.push_back(concat(pieces...)); });
  return {std::string(arrow), parts};
}

std::string mermaid_flowchart(const Any& report, const FlowchartOptions& options) {
  // A fresh dialect for each report starts the link numbers at 0 and the list of styles empty.
  Mermaid dialect(options);
  return draw_flowchart(report, options, dialect);
}

}  // namespace fernwick::flowchart

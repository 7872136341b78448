/*
 * Writes a flowchart as Graphviz DOT text. The shared drawing routine walks the report and calls
 * the dialect class here, which appends one line or more for each node, exit and edge. Text from
 * the program passes through one escaping routine, whether it forms a whole label or a piece of
 * one. Edge attributes are gathered in a list first, so that later rules can replace what earlier
 * ones set, and are written out last.
 */
#include "generators/flowchart/flowchart.hpp"

namespace fernwick::flowchart {
namespace {

// DOT keywords ignore case, so a paragraph named NODE must be quoted.
constexpr std::string_view dot_keywords[] = {"node", "edge", "graph", "digraph", "subgraph", "strict"};

// An id that is not a keyword is written bare, so it must already be a valid DOT identifier. The
// id Node comes out in quotes, while NODE1 does not.
void add_dot_id(std::string& out, std::string_view id) {
  for (const std::string_view keyword : dot_keywords) {
    if (equals_ignoring_case(id, keyword)) return add(out, '"', id, '"');
  }
  out += id;
}

// An unknown role gets the last row of the table, so that row has to remain the fallback.
const RoleColors& colors_of(std::string_view role) {
  for (const RoleColors& colors : dot_colors) {
    if (colors.role == role) return colors;
  }
  return dot_colors[std::size(dot_colors) - 1];
}

/// Starts the statement of a node, up to its label.
std::string& begin_node(Lines& lines, std::string_view id) {
  // The statement stays open after this: the caller appends a complete quoted label, then end_node
  // adds the other attributes and closes the bracket.
  std::string& out = lines.line();
  out += "    ";
  add_dot_id(out, id);
  out += " [label=";
  return out;
}

/// Ends the statement of a node after its label.
void end_node(std::string& out, std::string_view shape, std::string_view fill, std::string_view font) {
  add(out, ", shape=", shape, ", fillcolor=\"", fill, "\", fontcolor=\"", font, "\"];");
}

void end_node(std::string& out, std::string_view shape, std::string_view role) {
  const RoleColors& colors = colors_of(role);
  end_node(out, shape, colors.fill, colors.font);
}

/// The characters of a DOT quoted string, without its quotes.
void add_dot_characters(std::string& out, std::string_view text) {
  for (const char c : text) {
    // Without the cast, bytes of 0x80 and above would be negative where char is signed, and UTF-8
    // text would be escaped as control characters.
    const auto code = static_cast<unsigned char>(c);
    if (c == '\\') {
      // Doubled, so that Graphviz shows a backslash in the text instead of reading it as the start
      // of an escape.
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if ((code < 0x20 && c != '\n' && c != '\r' && c != '\t') || code == 0x7F) {
      static constexpr char digits[] = "0123456789ABCDEF";
      // Two backslashes are written, which Graphviz displays as one: byte 0x7F is written as \\x7F
      // and shown as \x7F.
      add(out, "\\\\x", digits[code >> 4], digits[code & 0xF]);
    } else {
      out += c;
    }
  }
}

// Replaces a value in place, so a name occurs once in the list and keeps its first position.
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
void add_dot_str(std::string& out, std::string_view text) {
  out += '"';
  add_dot_characters(out, text);
  out += '"';
}

std::string dot_str(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  add_dot_str(out, text);
  return out;
}

std::string_view dot_node_role(const ProcedureView& node, const NameSet& unreachable) {
  return role_names[static_cast<int>(role_of(node, unreachable))];
}

void add_dot_node_label(std::string& out, const ProcedureView& node, const FlowchartOptions& options) {
  const long long count = node.statement_count;
  add_dot_str(out, node.name);
  if (!options.show_statement_counts || count <= 0) return;
  // Reopens the string by dropping its closing quote. The \n goes in after escaping, so Graphviz
  // reads it as a line break: MAIN with 3 statements gives "MAIN\n(3 stmts)".
  out.pop_back();
  add(out, "\\n(", count, " stmts)\"");
}

std::string dot_node_label(const ProcedureView& node, const FlowchartOptions& options) {
  std::string label;
  add_dot_node_label(label, node, options);
  return label;
}

// Clears the list before filling it, so a caller can reuse one buffer for many edges.
void dot_edge_attributes(const EdgeView& edge, const FlowchartOptions& options, Attributes& attributes) {
  const EdgeTraits& traits = edge.traits();
  attributes.clear();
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
    // An arm with a condition shows the condition alone; other labelled edges show their short
    // label.
    label = std::string(shows_condition ? edge.condition() : edge.short_label());
    if (is_loop) *label += " (loop)";
  } else if (options.show_edge_labels && edge.is(EdgeType::Perform) && has_condition) {
    label = concat(edge.short_label(), " UNTIL ", edge.condition());
    if (is_loop) *label += " (loop)";
  } else if (is_loop) {
    // A loop is marked even when edge labels are switched off.
    label = "(loop)";
  }
  if (label) set(attributes, "label", *label);
  if (const auto members = edge.range_size()) {
    // Extends whatever label was chosen above: "(loop)" with 3 members becomes "(loop) [THRU 3]".
    // With no label, strip removes the leading space and leaves "[THRU 3]".
    const std::string range = concat(label.value_or(""), " [THRU ", *members, ']');
    set(attributes, "label", std::string(strip(range)));
  }
}

Attributes dot_edge_attributes(const EdgeView& edge, const FlowchartOptions& options) {
  Attributes attributes;
  dot_edge_attributes(edge, options, attributes);
  return attributes;
}

namespace {

// Holds the options by reference, so they must outlive it. The attribute list and the id string
// are members so that their storage is reused from call to call.
class Dot final : public Dialect {
 public:
  explicit Dot(const FlowchartOptions& options) : options_(options) {}

  void begin(Lines& lines, const std::string& program) override {
    std::string& out = lines.line();
    out += "digraph ";
    add_dot_str(out, program);
    out += " {";
    lines.emplace_back("    rankdir=TB;");
    lines.emplace_back("    node [fontname=\"Courier New\", fontsize=10, style=filled];");
    lines.emplace_back("    edge [fontname=\"Courier New\", fontsize=9];");
    lines.emplace_back();
  }

  // Closes the graph itself, so end must not be called after it, or a second brace would follow.
  void empty(Lines& lines) override {
    lines.emplace_back("    EMPTY [label=\"No procedures found\"];");
    lines.emplace_back("}");
  }

  void procedure(Lines& lines, const ProcedureView& node, Role role) override {
    const bool is_paragraph = node.procedure_type == "PARAGRAPH";
    std::string& out = begin_node(lines, node.id);
    add_dot_node_label(out, node, options_);
    end_node(out, is_paragraph ? "box" : "ellipse", role_names[static_cast<int>(role)]);
  }

  void exit(Lines& lines, const FlowReportView::Exit& exit) override {
    std::string& out = begin_node(lines, exit.exit_id);
    add_dot_str(out, exit.label);
    end_node(out, "doublecircle", "#1b1b1b", "#c1121f");
    std::string& link = lines.line();
    link += "    ";
    // Both ends go through the same quoting as the node statements, so a keyword id names the same
    // node here.
    add_dot_id(link, exit.procedure_id);
    link += " -> ";
    add_dot_id(link, exit.exit_id);
    link += ';';
  }

  void external(Lines& lines, const std::string& id, const std::string& program) override {
    std::string& out = begin_node(lines, id);
    add_dot_str(out, program);
    end_node(out, "ellipse", "external");
  }

  void branch(Lines& lines, std::string_view id, std::string_view type, std::string_view condition) override {
    std::string& out = begin_node(lines, id);
    // The label is one quoted string made of several pieces, so the quotes are written here and
    // the pieces are escaped without their own. Type IF and condition A > B give "[IF] A > B".
    out += "\"[";
    add_dot_characters(out, type);
    out += "] ";
    add_dot_characters(out, condition);
    out += '"';
    end_node(out, "diamond", "branch");
  }

  void arm(Lines& lines, const ArmView& arm) override {
    id_.clear();
    add_id(id_, arm.raw_id);
    std::string& out = begin_node(lines, id_);
    out += '"';
    add_dot_characters(out, arm.text);
    // The text stands for one statement, so 4 statements add "(+3 more)" and a single one adds
    // nothing.
    if (arm.has_summary && arm.statement_count > 1) add(out, " (+", arm.statement_count - 1, " more)");
    out += '"';
    end_node(out, "box", "arm");
  }

  void before_edges(Lines& lines) override { lines.emplace_back(); }

  void edge(Lines& lines, const EdgeView& edge, std::string_view source_id, std::string_view target_id,
            bool in_recursion) override {
    dot_edge_attributes(edge, options_, attributes_);
    // These colours replace the ones chosen above, including the loop's orange, and recursion wins
    // over a jump. Other attributes stay: a jump keeps its pen width, and a fall-through edge its
    // constraint=false.
    if (in_recursion) {
      set(attributes_, "color", "#e0a800");
      set(attributes_, "style", "dashed");
    } else if (edge.traits().jumps) {
      set(attributes_, "color", "#d6336c");
      set(attributes_, "style", "dashed");
    }
    std::string& out = lines.line();
    out += "    ";
    add_dot_id(out, source_id);
    out += " -> ";
    add_dot_id(out, target_id);
    // An edge without attributes gets no brackets. Values are always quoted, since labels hold
    // free text and colours may start with #.
    if (!attributes_.empty()) {
      out += " [";
      bool first = true;
      for (const auto& [key, value] : attributes_) {
        if (!first) out += ", ";
        first = false;
        add(out, key, '=');
        add_dot_str(out, value);
      }
      out += ']';
    }
    out += ';';
  }

  void end(Lines& lines) override { lines.emplace_back("}"); }

 private:
  const FlowchartOptions& options_;
  Attributes attributes_;
  std::string id_;
};

}  // namespace

std::string dot_flowchart(const Any& report, const FlowchartOptions& options) {
  // The dialect lives only for this call, within the lifetime of the options it refers to.
  Dot dialect(options);
  return draw_flowchart(report, options, dialect);
}

}  // namespace fernwick::flowchart

#pragma once

#include <set>
#include <unordered_set>

#include "support/containers.hpp"

// What the Mermaid and DOT generators share: the display options, the tables of edge types and styles, the
// helpers that make identifiers and labels, and the view through which both read a report.
namespace fernwick::flowchart {

/// What a chart shows.
struct FlowchartOptions {
  bool show_statement_counts = true;
  bool show_edge_labels = true;
  bool show_fall_through = false;  ///< Hidden by default: every procedure falls into the next.
  bool show_unreachable = true;
  bool show_external_calls = true;

  using Self = FlowchartOptions;
  static constexpr auto fields =
      Fields{field("show_statement_counts", &Self::show_statement_counts).defaulted(),
             field("show_edge_labels", &Self::show_edge_labels).defaulted(),
             field("show_fall_through", &Self::show_fall_through).defaulted(),
             field("show_unreachable", &Self::show_unreachable).defaulted(),
             field("show_external_calls", &Self::show_external_calls).defaulted()};
};

inline constexpr std::string_view verbose_edge_types[] = {"GOTO",
                                                          "GOTO_DEPENDING",
                                                          "CALL",
                                                          "CALL_DYNAMIC",
                                                          "SORT_INPUT_PROCEDURE",
                                                          "SORT_INPUT_PROCEDURE_THRU",
                                                          "SORT_OUTPUT_PROCEDURE",
                                                          "SORT_OUTPUT_PROCEDURE_THRU",
                                                          "MERGE_OUTPUT_PROCEDURE",
                                                          "MERGE_OUTPUT_PROCEDURE_THRU",
                                                          "ALTER",
                                                          "IF_THEN",
                                                          "IF_ELSE",
                                                          "EVALUATE_WHEN",
                                                          "EVALUATE_WHEN_OTHER"};

inline constexpr std::string_view perform_edge_types[] = {"PERFORM",
                                                          "PERFORM_THRU",
                                                          "SORT_INPUT_PROCEDURE",
                                                          "SORT_INPUT_PROCEDURE_THRU",
                                                          "SORT_OUTPUT_PROCEDURE",
                                                          "SORT_OUTPUT_PROCEDURE_THRU",
                                                          "MERGE_OUTPUT_PROCEDURE",
                                                          "MERGE_OUTPUT_PROCEDURE_THRU"};

inline constexpr std::string_view goto_edge_types[] = {"GOTO", "GOTO_DEPENDING", "ALTER"};

/// The arms whose edge may carry the branch's own condition as its label.
inline constexpr std::string_view arm_edge_types[] = {"IF_THEN", "IF_ELSE", "EVALUATE_WHEN",
                                                      "EVALUATE_WHEN_OTHER"};

inline constexpr std::string_view recursion_link_style =
    "stroke:#e0a800,stroke-width:2px,stroke-dasharray:5 5";
inline constexpr std::string_view goto_link_style = "stroke:#d6336c,stroke-width:2px,stroke-dasharray:3 3";

struct RoleColors {
  std::string_view role, fill, font;
};

inline constexpr RoleColors dot_colors[] = {
    {"entry", "#2d6a4f", "white"},    {"exit", "#c1121f", "white"},     {"unreachable", "#adb5bd", "#333333"},
    {"external", "#6a0dad", "white"}, {"branch", "#ffd60a", "#333333"}, {"arm", "#caf0f8", "#333333"},
    {"default", "#e9ecef", "#212529"}};

struct ShortLabel {
  std::string_view edge_type, label;
};

inline constexpr ShortLabel short_labels[] = {{"PERFORM", "PERFORM"},
                                              {"PERFORM_THRU", "PERFORM THRU"},
                                              {"GOTO", "GO TO"},
                                              {"GOTO_DEPENDING", "GO TO ... DEPENDING"},
                                              {"CALL", "CALL"},
                                              {"CALL_DYNAMIC", "CALL (dynamic)"},
                                              {"SORT_INPUT_PROCEDURE", "SORT INPUT"},
                                              {"SORT_INPUT_PROCEDURE_THRU", "SORT INPUT THRU"},
                                              {"SORT_OUTPUT_PROCEDURE", "SORT OUTPUT"},
                                              {"SORT_OUTPUT_PROCEDURE_THRU", "SORT OUTPUT THRU"},
                                              {"MERGE_OUTPUT_PROCEDURE", "MERGE OUTPUT"},
                                              {"MERGE_OUTPUT_PROCEDURE_THRU", "MERGE OUTPUT THRU"},
                                              {"ALTER", "ALTER"},
                                              {"FALL_THROUGH", "fall-through"},
                                              {"IF_BRANCH", "IF"},
                                              {"IF_THEN", "THEN"},
                                              {"IF_ELSE", "ELSE"},
                                              {"EVALUATE_BRANCH", "EVALUATE"},
                                              {"EVALUATE_WHEN", "WHEN"},
                                              {"EVALUATE_WHEN_OTHER", "WHEN OTHER"}};

using NameSet = std::unordered_set<std::string>;
using Pairs = std::set<std::pair<std::string, std::string>>;

// The report and its parts are read by attribute name alone, so any objects that offer them will do.
Any attr(const Any& object, const Text& name);
std::vector<Any> items(const Any& iterable);
/// The attribute as text: a `str` as it is, anything else by `str`.
std::string text_attr(const Any& object, const Text& name);
/// A name, which must be a `str`.
std::string name_attr(const Any& object, const Text& name);
bool flag(const Any& object, const Text& name);
long long number_attr(const Any& object, const Text& name);
/// An edge's type as text: a member's `value`, or the text of anything else.
std::string edge_type_text(const Any& edge);

std::string external_call_target(const Any& call);
std::string escape_mermaid_label(std::string_view text);
std::string arm_summary_label(const Any& arm);
bool is_empty_if_arm(std::string_view branch_type, const Any& arm);
std::string sanitize_id(std::string_view name);
std::string unique_exit_id(const std::string& nid, const NameSet& paragraph_ids);
Pairs recursion_pairs(const Any& report);
/// A procedure has one edge to each program it calls, however many of its CALLs reach that program: whether
/// the edge between these two identifiers is drawn already. Marks it drawn.
bool is_drawn_call(NameSet& drawn, std::string_view source_id, std::string_view target_id);
std::string_view short_edge_label(std::string_view edge_type);

/// What both charts draw of a report: its procedures and external calls, the procedures left out because
/// nothing reaches them, and the terminal node of each procedure that ends the program.
struct ChartContents {
  struct Exit {
    std::string procedure_id, exit_id, label;
  };

  ChartContents(const Any& report, const FlowchartOptions& options);

  std::vector<Any> nodes, calls;
  NameSet unreachable;
  std::vector<Exit> exits;
  bool show_unreachable;

  bool empty() const { return nodes.empty() && calls.empty(); }
  bool hidden(const std::string& procedure) const {
    return !show_unreachable && unreachable.contains(procedure);
  }
};

/// The options as given, or the defaults for None.
FlowchartOptions options_of(const Any& options);

std::string mermaid_flowchart(const Any& report, const FlowchartOptions& options);
std::string dot_flowchart(const Any& report, const FlowchartOptions& options);

/// The pieces of the DOT text that can be asked for on their own.
std::string dot_str(std::string_view text);
std::string dot_node_role(const Any& node, const NameSet& unreachable);
std::string dot_node_label(const Any& node, const FlowchartOptions& options);
using Attributes = std::vector<std::pair<std::string, std::string>>;
Attributes dot_edge_attributes(std::string_view etype, const Any& edge, const FlowchartOptions& options);
/// The Mermaid label of a procedure, with its quotes.
std::string mermaid_node_label(const Any& node, const FlowchartOptions& options);
std::pair<std::string, std::vector<std::string>> mermaid_edge_style(std::string_view etype, const Any& edge,
                                                                    const FlowchartOptions& options);

}  // namespace fernwick::flowchart

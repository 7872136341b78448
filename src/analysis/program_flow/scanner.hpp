#pragma once

#include <unordered_map>
#include <unordered_set>

#include "analysis/program_flow/edges.hpp"
#include "analysis/program_flow/models.hpp"
#include "models/program/program.hpp"

namespace fernwick {

/// Names a procedure can have: anything but nothing and a lone period.
bool is_valid_procedure_name(const OptText& name);

/// Fills the flow graph's containers from a PROCEDURE division: one node per section and paragraph, their
/// metrics, the decisions with their arms, exit and entry points and the paragraphs that end their own flow.
/// The containers are the caller's and only ever grow; the control transfers go to the collector.
class ProcedureScanner : public Object {
 public:
  ProcedureScanner(Dict nodes, List<Text> ordered_procedures, List<FlowEdge> edges, List<Text> entry_points,
                   Any exit_points, List<BranchNode> branch_nodes, Any collector, Any terminating_paragraphs)
      : nodes(std::move(nodes)),
        ordered_procedures(std::move(ordered_procedures)),
        edges(std::move(edges)),
        entry_points(std::move(entry_points)),
        exit_points(std::move(exit_points)),
        branch_nodes(std::move(branch_nodes)),
        collector(std::move(collector)),
        terminating_paragraphs(std::move(terminating_paragraphs)) {}

  Dict nodes;  ///< Upper-case name to `FlowNode`.
  List<Text> ordered_procedures;
  List<FlowEdge> edges;  ///< Into and out of the decisions.
  List<Text> entry_points;
  Any exit_points;  ///< A set.
  List<BranchNode> branch_nodes;
  Any collector;               ///< An `EdgeCollector`, or anything with its methods.
  Any terminating_paragraphs;  ///< A set.
  OptText current_procedure;
  int branch_seq = 0;

  /// The names of the procedures, for the edges; filled by `collect_procedures`.
  ProcedureNames names;
  /// The node of a paragraph: its name, or `P OF S` where another procedure has its name.
  Text id_of(const CobolParagraph& paragraph) const;
  /// The node that `collect_procedures` made under that name, if any.
  OptRef<FlowNode> node_named(const Text& name) const;

  void collect_procedures(const CobolDivision& division);
  void scan_statements(const CobolDivision& division);
  void collect_entry_points(CobolProgram& program);
  void scan_paragraph_statements(const Ref<CobolParagraph>& paragraph);

  /// Whether this scanner found no GO TO, NEXT SENTENCE, STOP, GOBACK or EXEC statement in the paragraph,
  /// nested ones included: none that could keep control from running out of its end, or name a handler.
  bool is_plain(const CobolParagraph& paragraph) const { return plain_paragraphs_.contains(&paragraph); }

  /// Keeps the first exit statement of a paragraph, which is the one its chart shows.
  static void record_exit_statement(FlowNode& node, const OptText& kind, const Location& location);
  /// Whether the statement, once reached, never lets control go on to the next one.
  static bool is_terminator(const Any& statement);

  using Self = ProcedureScanner;
  static constexpr auto fields = Fields{field("_nodes", &Self::nodes),
                                        field("_ordered_procedures", &Self::ordered_procedures),
                                        field("_edges", &Self::edges),
                                        field("_entry_points", &Self::entry_points),
                                        field("_exit_points", &Self::exit_points),
                                        field("_branch_nodes", &Self::branch_nodes),
                                        field("_collector", &Self::collector),
                                        field("_terminating_paragraphs", &Self::terminating_paragraphs),
                                        field("_current_procedure", &Self::current_procedure),
                                        field("_branch_seq", &Self::branch_seq)};

 private:
  void add_node(const Text& name, const Text& type, const Location& at);

  std::unordered_map<const CobolParagraph*, Text> paragraph_ids_;
  std::unordered_set<const CobolParagraph*> plain_paragraphs_;
  // The nodes made, by name, as `nodes` holds them for Python code; and by the very text of the name, which
  // the procedure's id and edges share, so that most lookups need not hash it.
  std::unordered_map<std::string, Ref<FlowNode>> made_;
  std::unordered_map<PyObject*, std::pair<Text, Ref<FlowNode>>> made_by_text_;
};

}  // namespace fernwick

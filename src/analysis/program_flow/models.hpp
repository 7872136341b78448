#pragma once

#include "models/node_core/location.hpp"

// The procedure-level flow graph: its nodes, edges, decisions and the report made of them.
namespace fernwick {

/// The kinds of control transfer. Python sees `FlowEdgeType`, whose values are the member names.
enum class EdgeType {
  Perform,
  PerformThru,
  Goto,
  GotoDepending,
  Call,
  CallDynamic,
  SortInputProcedure,
  SortInputProcedureThru,
  SortOutputProcedure,
  SortOutputProcedureThru,
  MergeOutputProcedure,
  MergeOutputProcedureThru,
  Alter,
  FallThrough,
  IfBranch,
  IfThen,
  IfElse,
  EvaluateBranch,
  EvaluateWhen,
  EvaluateWhenOther,
};

inline constexpr std::string_view edge_type_names[] = {
    "PERFORM",
    "PERFORM_THRU",
    "GOTO",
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
    "FALL_THROUGH",
    "IF_BRANCH",
    "IF_THEN",
    "IF_ELSE",
    "EVALUATE_BRANCH",
    "EVALUATE_WHEN",
    "EVALUATE_WHEN_OTHER",
};

/// The `FlowEdgeType` member.
Any edge_type_member(EdgeType type);
/// An edge type's text: a member's `value`, or the text of whatever else stands in for one.
Text edge_type_value(const Any& type);
/// The type that a member or its text stands for; none for a text that names no type.
std::optional<EdgeType> edge_type_of(const Any& type);
/// The type that a text names, if any.
std::optional<EdgeType> edge_type_named(std::string_view text);

/// The type of an edge: a `FlowEdgeType` member is held as its `EdgeType`, and the member is looked up only
/// when Python asks for it. Whatever else Python stores in its place is kept as it is.
class EdgeKind : public Handle {
 public:
  static constexpr bool allows_none = true;
  static constexpr auto python_name = nb::detail::const_name("FlowEdgeType");

  EdgeKind() = default;
  EdgeKind(EdgeType type) : known_(type) {}

  /// The type that the value stands for; none for one that names no type.
  std::optional<EdgeType> type() const { return object_.is_valid() ? edge_type_of(object_) : known_; }
  /// The member's value, or the text of whatever else stands in for one.
  Text text() const;

  nb::object to_python() const {
    return known_ ? edge_type_member(*known_).to_python() : Handle::to_python();
  }
  static bool accepts(nb::handle) { return true; }
  static EdgeKind adopt(nb::handle value);
  static std::string_view expected() { return "FlowEdgeType"; }

 private:
  std::optional<EdgeType> known_;
};

/// How many statements of each type a procedure has, in the order the types were first met. The map is
/// made when Python first asks for it; from then on it is the count.
class TypeCounts : public Handle {
 public:
  static constexpr auto python_name = Dict::python_name;

  TypeCounts() = default;
  TypeCounts(const TypeCounts& other) : Handle(other.to_python()) {}
  TypeCounts(TypeCounts&&) = default;
  TypeCounts& operator=(TypeCounts other) {
    object_ = std::move(other.object_);
    counts_ = std::move(other.counts_);
    return *this;
  }

  void add(const Text& type);

  nb::object to_python() const;
  static bool accepts(nb::handle value) { return Dict::accepts(value); }
  static TypeCounts adopt(nb::handle value);
  static std::string_view expected() { return Dict::expected(); }

 private:
  mutable std::vector<std::pair<Text, int>> counts_;
};

/// What a procedure's chart and metrics say of one IF, EVALUATE or SEARCH.
struct Decision {
  enum class Kind { If, Evaluate, Search } kind = Kind::If;
  Location location;  ///< When it is kept as numbers; else its map is kept.
  Any location_map;
  bool has_other = false;  ///< An ELSE, a WHEN OTHER or an AT END.
  bool has_condition = false;
  Any text;  ///< The condition of an IF, or the table of a SEARCH.
  std::size_t when_count = 0;
  List<Any> subjects;

  void place_at(const Location& at);
  Dict to_python() const;
};

/// The decisions of a procedure, in source order. The list of maps is made when Python first asks for it;
/// from then on it is the list.
class Decisions : public Handle {
 public:
  using Item = Dict;
  static constexpr auto python_name = List<Dict>::python_name;

  Decisions() = default;
  Decisions(const Decisions& other) : Handle(other.to_python()) {}
  Decisions(Decisions&&) = default;
  Decisions& operator=(Decisions other) {
    object_ = std::move(other.object_);
    held_ = std::move(other.held_);
    return *this;
  }

  void append(Decision decision);

  nb::object to_python() const;
  static bool accepts(nb::handle value) { return List<Dict>::accepts(value); }
  static Decisions adopt(nb::handle value);
  static std::string_view expected() { return List<Dict>::expected(); }

 private:
  mutable std::vector<Decision> held_;
};

/// One section or paragraph, with what its statements do.
struct FlowNode {
  Text name;            ///< Upper case.
  Text procedure_type;  ///< "SECTION" or "PARAGRAPH".
  Location location;
  int statement_count = 0, perform_count = 0, goto_count = 0, call_count = 0, if_count = 0,
      evaluate_count = 0, search_count = 0;
  bool has_stop_run = false, has_goback = false, has_exit_program = false, has_exit_section = false,
       has_exit_paragraph = false, has_exit_perform = false, has_return = false;
  TypeCounts statement_types;   ///< Statement type to count.
  Decisions decisions;          ///< One map per IF, EVALUATE and SEARCH.
  OptText exit_statement_kind;  ///< Of the first STOP RUN, GOBACK or EXIT PROGRAM.
  Location exit_statement_location;
  bool is_entry_point = false, is_exit_point = false;

  Dict to_dict() const { return map_of(*this); }

  using Self = FlowNode;
  static constexpr auto fields =
      Fields{field("name", &Self::name),
             field("procedure_type", &Self::procedure_type),
             field("location", &Self::location),
             field("statement_count", &Self::statement_count).defaulted(),
             field("perform_count", &Self::perform_count).defaulted(),
             field("goto_count", &Self::goto_count).defaulted(),
             field("call_count", &Self::call_count).defaulted(),
             field("if_count", &Self::if_count).defaulted(),
             field("evaluate_count", &Self::evaluate_count).defaulted(),
             field("search_count", &Self::search_count).defaulted(),
             field("has_stop_run", &Self::has_stop_run).defaulted(),
             field("has_goback", &Self::has_goback).defaulted(),
             field("has_exit_program", &Self::has_exit_program).defaulted(),
             field("has_exit_section", &Self::has_exit_section).defaulted(),
             field("has_exit_paragraph", &Self::has_exit_paragraph).defaulted(),
             field("has_exit_perform", &Self::has_exit_perform).defaulted(),
             field("has_return", &Self::has_return).defaulted(),
             field("statement_types", &Self::statement_types).defaulted(),
             field("decisions", &Self::decisions).defaulted(),
             field("exit_statement_kind", &Self::exit_statement_kind).defaulted(),
             field("exit_statement_location", &Self::exit_statement_location).defaulted(),
             field("is_entry_point", &Self::is_entry_point).defaulted(),
             field("is_exit_point", &Self::is_exit_point).defaulted()};
};

/// One way out of an IF or EVALUATE.
struct BranchArm {
  Text arm_id, arm_type, label;
  int statement_count = 0;
  Text summary;
  List<Text> nested_call_targets;  ///< Procedures performed or gone to from the arm, upper case, once each.

  Dict to_dict() const { return map_of(*this); }

  static constexpr auto fields =
      Fields{field("arm_id", &BranchArm::arm_id),
             field("arm_type", &BranchArm::arm_type),
             field("label", &BranchArm::label),
             field("statement_count", &BranchArm::statement_count),
             field("summary", &BranchArm::summary),
             field("nested_call_targets", &BranchArm::nested_call_targets).defaulted()};
};

/// An IF or EVALUATE, drawn as a decision with its arms.
struct BranchNode {
  Text node_id, branch_type, parent_proc;
  Location location;
  Text condition_text;
  List<BranchArm> arms;

  Dict to_dict() const { return map_of(*this); }

  static constexpr auto fields = Fields{field("node_id", &BranchNode::node_id),
                                        field("branch_type", &BranchNode::branch_type),
                                        field("parent_proc", &BranchNode::parent_proc),
                                        field("location", &BranchNode::location),
                                        field("condition_text", &BranchNode::condition_text),
                                        field("arms", &BranchNode::arms).defaulted()};
};

/// One control transfer, between procedures, decisions, arms or called programs.
struct FlowEdge {
  Text source, target;
  EdgeKind edge_type;
  Location location;
  OptText condition;
  bool is_loop = false;
  OptText thru_target;       ///< The last procedure of a THRU range.
  List<Text> range_members;  ///< The procedures of that range, in source order.

  Dict to_dict() const { return map_of(*this); }

  static constexpr auto fields = Fields{field("source", &FlowEdge::source),
                                        field("target", &FlowEdge::target),
                                        field("edge_type", &FlowEdge::edge_type).typed("FlowEdgeType"),
                                        field("location", &FlowEdge::location),
                                        field("condition", &FlowEdge::condition).defaulted(),
                                        field("is_loop", &FlowEdge::is_loop).defaulted(),
                                        field("thru_target", &FlowEdge::thru_target).defaulted(),
                                        field("range_members", &FlowEdge::range_members).defaulted()};
};

Ref<FlowEdge> make_edge(const Text& source, const Text& target, EdgeType type, const Location& at,
                        const OptText& condition = {});

/// Everything known of a program's control flow.
struct ProgramFlowReport {
  OptText program_name;
  List<FlowNode> nodes;  ///< In source order.
  List<FlowEdge> edges;
  List<BranchNode> branch_nodes;
  List<Dict> external_calls;  ///< Maps whose "program" is the name as written.
  List<Text> unreachable_nodes;
  List<Dict> cycle_details;  ///< Maps of "kind" and "nodes", the names in cycle order.
  List<Text> entry_points, exit_points;

  Dict to_dict() const { return map_of(*this); }

  using Self = ProgramFlowReport;
  static constexpr auto fields = Fields{field("program_name", &Self::program_name).defaulted(),
                                        field("nodes", &Self::nodes).defaulted(),
                                        field("edges", &Self::edges).defaulted(),
                                        field("branch_nodes", &Self::branch_nodes).defaulted(),
                                        field("external_calls", &Self::external_calls).defaulted(),
                                        field("unreachable_nodes", &Self::unreachable_nodes).defaulted(),
                                        field("cycle_details", &Self::cycle_details).defaulted(),
                                        field("entry_points", &Self::entry_points).defaulted(),
                                        field("exit_points", &Self::exit_points).defaulted()};
};

}  // namespace fernwick

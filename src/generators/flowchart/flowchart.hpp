#pragma once

#include <bitset>
#include <set>
#include <unordered_map>

#include "analysis/program_flow/models.hpp"
#include "support/probed_set.hpp"

// The Mermaid and DOT charts of a flow report: one drawing pass (`draw_flowchart`) over one view of the
// report, which hands each thing it draws to the dialect of the chart.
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

/// How the charts treat an edge of one type.
struct EdgeTraits {
  std::string_view short_label;
  bool labelled;  ///< Shows its short label, or the branch's condition on an arm, when labels are shown.
  bool performs;  ///< Runs a range and comes back; such an edge is drawn as part of a recursion ring.
  bool jumps;     ///< GO TO, and ALTER, which sets where one goes.
  bool arm;       ///< Leads into an arm of an IF or EVALUATE.
  bool thru;      ///< Leads to the last procedure of a range, which the charts leave out.
  bool calls;     ///< Leads to a called program.
};

/// In the order of `EdgeType`.
inline constexpr EdgeTraits edge_traits[] = {
    {"PERFORM", false, true, false, false, false, false},
    {"PERFORM THRU", false, true, false, false, true, false},
    {"GO TO", true, false, true, false, false, false},
    {"GO TO ... DEPENDING", true, false, true, false, false, false},
    {"CALL", true, false, false, false, false, true},
    {"CALL (dynamic)", true, false, false, false, false, true},
    {"SORT INPUT", true, true, false, false, false, false},
    {"SORT INPUT THRU", true, true, false, false, true, false},
    {"SORT OUTPUT", true, true, false, false, false, false},
    {"SORT OUTPUT THRU", true, true, false, false, true, false},
    {"MERGE OUTPUT", true, true, false, false, false, false},
    {"MERGE OUTPUT THRU", true, true, false, false, true, false},
    {"ALTER", true, false, true, false, false, false},
    {"fall-through", false, false, false, false, false, false},
    {"IF", false, false, false, false, false, false},
    {"THEN", true, false, false, true, false, false},
    {"ELSE", true, false, false, true, false, false},
    {"EVALUATE", false, false, false, false, false, false},
    {"WHEN", true, false, false, true, false, false},
    {"WHEN OTHER", true, false, false, true, false, false},
};
static_assert(std::size(edge_traits) == std::size(edge_type_names));

/// The names of the edge types that have a trait, for the module's constant tables.
std::vector<std::string_view> edge_types_with(bool EdgeTraits::* trait);

inline constexpr std::string_view recursion_link_style =
    "stroke:#e0a800,stroke-width:2px,stroke-dasharray:5 5";
inline constexpr std::string_view goto_link_style = "stroke:#d6336c,stroke-width:2px,stroke-dasharray:3 3";

/// What a procedure stands for in the chart, which gives its colours.
enum class Role : std::uint8_t { Entry, Exit, Unreachable, Default };
inline constexpr std::string_view role_names[] = {"entry", "exit", "unreachable", "default"};

struct RoleColors {
  std::string_view role, fill, font;
};

inline constexpr RoleColors dot_colors[] = {
    {"entry", "#2d6a4f", "white"},    {"exit", "#c1121f", "white"},     {"unreachable", "#adb5bd", "#333333"},
    {"external", "#6a0dad", "white"}, {"branch", "#ffd60a", "#333333"}, {"arm", "#caf0f8", "#333333"},
    {"default", "#e9ecef", "#212529"}};

/// Finds a `std::string` member by any text.
struct TextHash : std::hash<std::string_view> {};
using NameSet = ProbedSet<std::string, TextHash>;
using Pairs = std::set<std::pair<std::string, std::string>>;

/// Identifiers, with a filter of their lengths and last characters that most others fail unhashed.
class IdSet {
 public:
  void insert(std::string id) {
    marks_.set(mark(id));
    ids_.insert(std::move(id));
  }
  bool contains(std::string_view id) const {
    return !ids_.empty() && marks_.test(mark(id)) && ids_.contains(id);
  }

 private:
  static std::size_t mark(std::string_view id) {
    return (id.size() * 131 + static_cast<unsigned char>(id.empty() ? 0 : id.back())) % 4096;
  }
  std::bitset<4096> marks_;
  NameSet ids_;
};
/// Appends each part, text, character or integer, to `out`.
void add(std::string& out, const auto&... parts) { (append(out, parts), ...); }

/// The text of a chart, written a line at a time into one buffer.
class Lines {
 public:
  /// Starts a line and gives the buffer to write it into.
  std::string& line() {
    if (count_++ > 0) text_ += '\n';
    return text_;
  }
  void push_back(std::string_view text) { line() += text; }
  void emplace_back(std::string_view text = {}) { push_back(text); }
  void append(const Lines& more) {
    if (more.count_ == 0) return;
    if (count_ > 0) text_ += '\n';
    text_ += more.text_;
    count_ += more.count_;
  }
  void reserve(std::size_t size) { text_.reserve(size); }
  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  std::size_t count_ = 0;
};

// A report and its parts are read directly when they are of the flow graph's own classes, and by attribute
// name when Python made them, so any objects that offer the attributes will do.
Any attr(const Any& object, const Text& name);
std::vector<Any> items(const Any& iterable);
/// The attribute as text: a `str` as it is, anything else by `str`.
std::string text_attr(const Any& object, const Text& name);
/// A name, which must be a `str`.
std::string name_attr(const Any& object, const Text& name);
bool flag(const Any& object, const Text& name);
long long number_attr(const Any& object, const Text& name);

/// A procedure, read once.
struct ProcedureView {
  std::string name;
  std::string id;  ///< Its identifier in the chart.
  std::string procedure_type;
  long long statement_count = 0;
  bool is_entry_point = false, is_exit_point = false;
  bool has_exit = false;  ///< Whether it names both the kind and the place of an exit statement.
  std::string exit_kind, exit_line;

  explicit ProcedureView(const Any& node);
};

/// A procedure's role: its own flags first, then whether anything reaches it.
Role role_of(const ProcedureView& node, const NameSet& unreachable);

/// One arm of a decision, read once. Its texts are those of the arm, which must outlive the view, or
/// copies of them that it holds itself.
class ArmView {
 public:
  explicit ArmView(const Any& arm);
  ArmView(const ArmView&) = delete;
  ArmView& operator=(const ArmView&) = delete;

  std::string_view raw_id;  ///< As the report names it; the chart shows it made an identifier.
  std::string_view text;    ///< Its summary, else its label.
  bool has_summary = false;
  long long statement_count = 0;
  std::size_t nested_call_targets = 0;

 private:
  std::string read_id_, read_text_;
};

/// A decision, read once, with the same lifetime as an `ArmView`.
class BranchView {
 public:
  explicit BranchView(const Any& branch);
  BranchView(const BranchView&) = delete;
  BranchView& operator=(const BranchView&) = delete;

  std::string_view raw_id, type, condition;
  std::size_t arm_count() const { return own_arms_ ? own_arms_->size() : arms_.size(); }
  Any arm(std::size_t index) const { return own_arms_ ? Any(own_arms_->unchecked(index)) : arms_[index]; }

 private:
  std::string read_id_, read_type_, read_condition_;
  const List<BranchArm>* own_arms_ = nullptr;  ///< Read by index when the decision is one of ours.
  std::vector<Any> arms_;
};

/// An edge of the report, with its type read once and the rest when it is asked for.
class EdgeView {
 public:
  explicit EdgeView(const Any& edge);
  /// With the type given by its text, as the private helpers take it.
  EdgeView(std::string_view type_text, const Any& edge);

  bool is(EdgeType wanted) const { return type_ == wanted; }
  const EdgeTraits& traits() const;
  std::string_view short_label() const;
  std::string_view source() const { return text(&FlowEdge::source, "source"_t, source_); }
  std::string_view target() const { return text(&FlowEdge::target, "target"_t, target_); }
  bool has_condition() const;
  std::string_view condition() const;
  bool is_loop() const { return edge_ ? edge_->is_loop : flag(object_, "is_loop"_t); }
  /// The number of procedures of its THRU range, when it lists them.
  std::optional<std::size_t> range_size() const;

 private:
  std::string_view text(Text FlowEdge::* field, const Text& name, std::string& read) const;

  Any object_;
  const FlowEdge* edge_ = nullptr;  ///< When it is one of ours.
  std::optional<EdgeType> type_;
  std::string text_;
  mutable std::string source_, target_, condition_;
};

/// What a chart draws of a report: its procedures and external calls, the procedures that nothing reaches,
/// the terminal node of each procedure that ends the program, its decisions and its edges. Both dialects
/// draw from it.
class FlowReportView {
 public:
  struct Exit {
    std::string procedure_id, exit_id, label;
  };

  FlowReportView(const Any& report, const FlowchartOptions& options);

  std::string program_name;  ///< "PROGRAM" when the report has none.
  std::vector<ProcedureView> nodes;
  std::vector<Any> calls;
  NameSet unreachable;
  std::vector<Exit> exits;

  bool empty() const { return nodes.empty() && calls.empty(); }
  bool hidden(std::string_view procedure) const {
    return !show_unreachable_ && unreachable.contains(procedure);
  }
  std::vector<Any> branch_nodes() const {
    return items(part(&ProgramFlowReport::branch_nodes, "branch_nodes"_t));
  }
  std::vector<Any> edges() const { return items(part(&ProgramFlowReport::edges, "edges"_t)); }
  /// The (source, target) pairs that close a PERFORM recursion ring.
  Pairs recursion_pairs() const;

 private:
  template <class Value>
  Any part(Value ProgramFlowReport::* field, const Text& name) const {
    return direct_ ? Any(direct_->*field) : attr(report_, name);
  }

  Any report_;
  const ProgramFlowReport* direct_ = nullptr;
  bool show_unreachable_;
};

/// How one kind of chart writes what the drawing pass hands it.
class Dialect {
 public:
  virtual ~Dialect() = default;
  virtual void begin(Lines& lines, const std::string& program) = 0;
  virtual void empty(Lines& lines) = 0;
  virtual void procedure(Lines& lines, const ProcedureView& node, Role role) = 0;
  virtual void exit(Lines& lines, const FlowReportView::Exit& exit) = 0;
  virtual void external(Lines& lines, const std::string& id, const std::string& program) = 0;
  virtual void branch(Lines& lines, std::string_view id, std::string_view type,
                      std::string_view condition) = 0;
  virtual void arm(Lines& lines, const ArmView& arm) = 0;
  virtual void before_edges(Lines&) {}
  virtual void edge(Lines& lines, const EdgeView& edge, std::string_view source_id,
                    std::string_view target_id, bool in_recursion) = 0;
  virtual void end(Lines& lines) = 0;
};

std::string draw_flowchart(const Any& report, const FlowchartOptions& options, Dialect& dialect);

std::string external_call_target(const Any& call);
std::string escape_mermaid_label(std::string_view text);
/// Appends the text made safe inside a quoted Mermaid label.
void add_mermaid_label(std::string& out, std::string_view text);
std::string arm_summary_label(const Any& arm);
bool is_empty_if_arm(std::string_view branch_type, const ArmView& arm);
std::string sanitize_id(std::string_view name);
/// Appends the identifier that `sanitize_id` makes.
void add_id(std::string& out, std::string_view name);
std::string unique_exit_id(const std::string& nid, const NameSet& paragraph_ids);
Pairs recursion_pairs(const Any& cycles);
/// The lines to called programs: each as the report lists it, a repeated edge as a repeated line, up to
/// `limits::chart_call_lines`; past it, one for each source, program and type of CALL.
class CallLines {
 public:
  /// Whether to draw the line of this edge. Counts it when it is drawn.
  bool draws(std::string_view source_id, std::string_view target_id, std::string_view type);

 private:
  NameSet drawn_;
  std::size_t count_ = 0;
  std::string key_;
};
/// The short label of a type named by its text; an unknown one as it is.
std::string_view short_edge_label(std::string_view edge_type);

/// The options as given, or the defaults for None.
FlowchartOptions options_of(const Any& options);

std::string mermaid_flowchart(const Any& report, const FlowchartOptions& options);
std::string dot_flowchart(const Any& report, const FlowchartOptions& options);

/// The pieces of the DOT text that can be asked for on their own.
std::string dot_str(std::string_view text);
void add_dot_str(std::string& out, std::string_view text);
std::string_view dot_node_role(const ProcedureView& node, const NameSet& unreachable);
std::string dot_node_label(const ProcedureView& node, const FlowchartOptions& options);
void add_dot_node_label(std::string& out, const ProcedureView& node, const FlowchartOptions& options);
using Attributes = std::vector<std::pair<std::string, std::string>>;
Attributes dot_edge_attributes(const EdgeView& edge, const FlowchartOptions& options);
/// The same, written into `attributes`, whose room is kept from edge to edge.
void dot_edge_attributes(const EdgeView& edge, const FlowchartOptions& options, Attributes& attributes);
/// The Mermaid label of a procedure, with its quotes.
std::string mermaid_node_label(const ProcedureView& node, const FlowchartOptions& options);
std::pair<std::string, std::vector<std::string>> mermaid_edge_style(const EdgeView& edge,
                                                                    const FlowchartOptions& options);

}  // namespace fernwick::flowchart

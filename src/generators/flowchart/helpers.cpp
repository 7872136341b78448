/*
 * Reads a flow report into the plain values that the drawing pass takes, and makes the identifiers
 * and label texts it writes. Each view first tests whether its object is of the flow graph's own
 * class and then reads the fields directly; otherwise it goes by attribute name through `attr` and
 * its helpers, and both ways must give the same result. `FlowReportView` gathers procedures, calls
 * and unreachable names when it is built, as its exits depend on them, and hands out decisions,
 * edges and recursion pairs on request. `add_id` makes the identifiers of nodes and edge ends
 * alike, which is what joins them in the chart.
 */
#include "generators/flowchart/flowchart.hpp"

#include <array>

#include "support/guard.hpp"
#include "support/limits.hpp"

namespace fernwick::flowchart {

// A missing attribute raises the Python error; there is no default.
Any attr(const Any& object, const Text& name) { return nb::getattr(object.get(), nb::handle(name.ptr())); }

// Takes any iterable. None goes to `nb::iter`, which raises, so a caller that allows None must
// test for it first, as `recursion_pairs` does for "nodes".
std::vector<Any> items(const Any& iterable) {
  std::vector<Any> found;
  // A list is read by index, which makes no iterator for the collector to count.
  if (!iterable.is_none() && OptList<Any>::accepts(iterable.get())) {
    const OptList<Any> list = OptList<Any>::adopt(iterable.get());
    found.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      check_interrupt();
      found.emplace_back(list.unchecked(i));
    }
    return found;
  }
  const nb::object iterator = nb::iter(iterable.get());
  while (const auto item = next_item(iterator)) {
    check_interrupt();
    found.emplace_back(*item);
  }
  return found;
}

// The result is a copy because `value`, which holds the text, goes away on return.
std::string text_attr(const Any& object, const Text& name) {
  const Any value = attr(object, name);
  return std::string(text_or_none(value).is_none() ? str_of(value).view() : Text::view_of(value.get()));
}

std::string name_attr(const Any& object, const Text& name) {
  return std::string(from_python<Text>(attr(object, name).get()).view());
}

// Python truth: None, zero, an empty text and an empty list all count as false, which the presence
// tests on Python-made objects rely on.
bool flag(const Any& object, const Text& name) { return truthy(attr(object, name).get()); }

long long number_attr(const Any& object, const Text& name) {
  return from_python<long long>(attr(object, name).get());
}

// Pairs the two tables by index, and the static_assert compares only their sizes, so a new edge
// type must go to the same place in both. `thru`, for example, picks the names at 1, 7, 9 and 11.
std::vector<std::string_view> edge_types_with(bool EdgeTraits::* trait) {
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < std::size(edge_traits); ++i) {
    if (edge_traits[i].*trait) names.push_back(edge_type_names[i]);
  }
  return names;
}

namespace {

// The text of a field that should hold one: a `str` as it is, anything else by `str`.
std::string_view text_of(const Any& value, std::string& read) {
  // A `str` is viewed in place, so the caller must keep `value` alive as long as the result;
  // anything else is written to `read`, which must then live as long.
  if (Text::accepts(value.get())) return Text::view_of(value.get());
  read = str_of(value).view();
  return read;
}

}  // namespace

ProcedureView::ProcedureView(const Any& node) {
  if (const FlowNode* own = exactly<FlowNode>(node.get())) {
    std::string read;
    name = own->name.required().view();
    procedure_type = text_of(own->procedure_type, read);
    statement_count = own->statement_count;
    is_entry_point = own->is_entry_point;
    is_exit_point = own->is_exit_point;
    // Both parts are required, since the exit's label is made of the two; with one missing, the
    // kind and line stay empty and no terminal node is drawn.
    has_exit = !own->exit_statement_kind.empty() && bool(own->exit_statement_location);
    if (has_exit) {
      exit_kind = own->exit_statement_kind.view();
      exit_line = str_of(Any(own->exit_statement_location.line_value())).view();
    }
  } else {
    name = name_attr(node, "name"_t);
    procedure_type = text_attr(node, "procedure_type"_t);
    statement_count = number_attr(node, "statement_count"_t);
    is_entry_point = flag(node, "is_entry_point"_t);
    is_exit_point = flag(node, "is_exit_point"_t);
    has_exit = flag(node, "exit_statement_kind"_t) && flag(node, "exit_statement_location"_t);
    if (has_exit) {
      exit_kind = text_attr(node, "exit_statement_kind"_t);
      exit_line = text_attr(attr(node, "exit_statement_location"_t), "line"_t);
    }
  }
  id = sanitize_id(name);
}

ArmView::ArmView(const Any& arm) {
  if (const BranchArm* own = exactly<BranchArm>(arm.get())) {
    raw_id = own->arm_id.view();
    has_summary = !own->summary.empty();
    text = (has_summary ? own->summary : own->label).view();
    statement_count = own->statement_count;
    nested_call_targets = own->nested_call_targets.size();
  } else {
    // The member string is filled first and the view then points into it. A copied view would
    // still point into the first object's strings, which is why copying is deleted.
    raw_id = read_id_ = text_attr(arm, "arm_id"_t);
    text = read_text_ = arm_summary_label(arm);
    has_summary = flag(arm, "summary"_t);
    statement_count = number_attr(arm, "statement_count"_t);
    // Needs an object with a length; a bare iterator raises here.
    nested_call_targets = nb::len(attr(arm, "nested_call_targets"_t).get());
  }
}

BranchView::BranchView(const Any& branch) {
  if (const BranchNode* own = exactly<BranchNode>(branch.get())) {
    raw_id = own->node_id.view();
    type = own->branch_type.view();
    condition = own->condition_text.view();
    // Only a pointer is kept: `arm` fetches an arm when asked, so the decision must outlive this
    // view.
    own_arms_ = &own->arms;
  } else {
    type = read_type_ = text_attr(branch, "branch_type"_t);
    raw_id = read_id_ = text_attr(branch, "node_id"_t);
    condition = read_condition_ = text_attr(branch, "condition_text"_t);
    arms_ = items(attr(branch, "arms"_t));
  }
}

EdgeView::EdgeView(const Any& edge) : object_(edge), edge_(exactly<FlowEdge>(edge.get())) {
  if (edge_) {
    type_ = edge_->edge_type.type();
    // The text is kept only for a type that no member names; `short_label` then shows it as it is.
    if (!type_) text_ = edge_->edge_type.text().view();
    return;
  }
  const Any type = attr(edge, "edge_type"_t);
  type_ = edge_type_of(type);
  if (!type_) text_ = edge_type_value(type).view();
}

// The type comes from the text alone and the edge's own type is not read; source, target and
// condition still come from the edge.
EdgeView::EdgeView(std::string_view type_text, const Any& edge)
    : object_(edge), edge_(exactly<FlowEdge>(edge.get())), type_(edge_type_named(type_text)) {
  if (!type_) text_ = type_text;
}

const EdgeTraits& EdgeView::traits() const {
  // A type that no member names is drawn as a plain line.
  static constexpr EdgeTraits unknown{};
  // The enum's value is the index into the table. With every trait false, an unknown type is not
  // left out as a THRU edge, gets no "EXT_" target and is not marked as recursion.
  return type_ ? edge_traits[static_cast<std::size_t>(*type_)] : unknown;
}

std::string_view EdgeView::short_label() const { return type_ ? traits().short_label : text_; }

std::string_view EdgeView::text(Text FlowEdge::* field, const Text& name, std::string& read) const {
  if (edge_) return (edge_->*field).view();
  return text_of(attr(object_, name), read);
}

bool EdgeView::has_condition() const {
  return edge_ ? !edge_->condition.empty() : flag(object_, "condition"_t);
}

std::string_view EdgeView::condition() const {
  if (edge_) return text_of(edge_->condition, condition_);
  return text_of(attr(object_, "condition"_t), condition_);
}

// An empty range gives nullopt rather than 0, and so do members listed without a THRU target.
std::optional<std::size_t> EdgeView::range_size() const {
  if (edge_) {
    if (edge_->thru_target.empty() || edge_->range_members.empty()) return std::nullopt;
    return edge_->range_members.size();
  }
  if (!flag(object_, "thru_target"_t) || !flag(object_, "range_members"_t)) return std::nullopt;
  return nb::len(attr(object_, "range_members"_t).get());
}

// The order decides: a procedure that is both entry and exit is drawn as an entry, and an
// unreachable one with either flag keeps that flag's role. The lookup is by the report's name, not
// the chart's identifier.
Role role_of(const ProcedureView& node, const NameSet& unreachable) {
  if (node.is_entry_point) return Role::Entry;
  if (node.is_exit_point) return Role::Exit;
  if (unreachable.contains(node.name)) return Role::Unreachable;
  return Role::Default;
}

// "target" is asked for only when "program" is missing or empty, and an empty result tells the
// drawing pass to skip the call. Upper case makes "subpgm" and "SUBPGM" one node. An object that
// is no dict must offer a `get` method.
std::string external_call_target(const Any& call) {
  const auto entry = [&](const Text& key) -> Any {
    if (Dict::accepts(call.get())) return Dict::adopt(call.get()).get(key);
    return call_method(call.get(), "get"_t, key);
  };
  Any name = entry("program"_t);
  if (!truthy(name.get())) name = entry("target"_t);
  if (!truthy(name.get())) return {};
  return std::string(str_of(name).upper().view());
}

namespace {

// Mermaid reads a line that holds "direction" and then one of these as a statement that sets the chart's
// direction, wherever the word stands, so a label must not spell it.
bool starts_direction_statement(std::string_view text) {
  static constexpr std::string_view word = "direction";
  static constexpr std::string_view directions[] = {"TB", "BT", "RL", "LR", "TD"};
  // Text no longer than the word is refused here, so `text[i]` below exists.
  if (text.size() <= word.size() || !equals_ignoring_case(text.substr(0, word.size()), word)) return false;
  std::size_t i = word.size();
  if (!is_space(text[i])) return false;
  while (i < text.size() && is_space(text[i])) ++i;
  // Only two characters are compared, so "direction LRX" matches too. After trailing spaces `i`
  // equals the size, which `substr` allows, and the empty rest matches nothing.
  const std::string_view rest = text.substr(i, 2);
  return std::ranges::any_of(directions, [&](std::string_view d) { return equals_ignoring_case(rest, d); });
}

}  // namespace

// Mermaid drops a bare ">" and a "<" before a letter, and cannot hold a double quote inside a quoted label.
// A line break would end the statement, and so would U+2028 and U+2029 to its comment stripper; a leading
// backtick makes the label markdown, "%%{" opens a directive wherever it stands, and "direction LR" sets
// the chart's direction. Entity codes keep each of them as text.
void add_mermaid_label(std::string& out, std::string_view text) {
  // Only these characters begin something that is written otherwise; a run of any others is copied whole.
  static constexpr auto starts_escape = [] {
    std::array<bool, 256> table{};
    // A character handled by a branch below must have its first byte here, or the branch is not
    // reached. The literal is split because "d" and "D" are hex digits and would be read as part
    // of the escape.
    for (const char c : std::string_view("\xE2"
                                         "dD\"<>\r\n`%"))
      table[static_cast<unsigned char>(c)] = true;
    return table;
  }();
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t plain = i;
    while (plain < text.size() && !starts_escape[static_cast<unsigned char>(text[plain])]) ++plain;
    // Copies the plain run; what follows handles one special character, and the loop's own step
    // moves past it. A branch that consumes more adds the difference to `i`.
    out.append(text.data() + i, plain - i);
    if (plain == text.size()) return;
    i = plain;
    const char c = text[i];
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
      out += rest[2] == '\xA8' ? "#8232;" : "#8233;";
      i += 2;
    } else if (starts_direction_statement(rest)) {
      // Coding the first letter is enough to break the word: "direction LR" becomes "#100;irection
      // LR". The cast makes `add` write a number, not the letter.
      add(out, '#', static_cast<int>(c), ';');
    } else if (c == '"') {
      out += '\'';
    } else if (c == '<') {
      out += "#lt;";
    } else if (c == '>') {
      out += "#gt;";
    } else if (c == '\r' || c == '\n') {
      // A CR LF pair gives one space, not two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += ' ';
    } else if (c == '`' && i == 0) {
      out += "#96;";
    } else if (rest.starts_with("%%{")) {
      out += "#37;#37;{";
      i += 2;
    } else {
      out += c;
    }
  }
}

std::string escape_mermaid_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  add_mermaid_label(out, text);
  return out;
}

std::string arm_summary_label(const Any& arm) {
  const Any summary = attr(arm, "summary"_t);
  return truthy(summary.get()) ? text_attr(arm, "summary"_t) : text_attr(arm, "label"_t);
}

// Holds for IF only: an empty WHEN of an EVALUATE is still drawn. The drawing pass also drops the
// edges into an arm that this finds empty.
bool is_empty_if_arm(std::string_view branch_type, const ArmView& arm) {
  return branch_type == "IF" && arm.statement_count == 0 && arm.nested_call_targets == 0;
}

void add_id(std::string& out, std::string_view name) {
  // Each byte gives at most one character, so the room is made once and written into.
  const std::size_t start = out.size();
  out.resize(start + name.size());
  char* next = out.data() + start;
  for (const char c : name) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so a two-byte É takes one place in
    // the identifier, not two.
    const bool continues_character = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    if (continues_character) continue;
    *next++ = is_letter(c) || is_digit(c) || c == '_' ? c : '_';
  }
  out.resize(static_cast<std::size_t>(next - out.data()));
  // The tests look at `start`, not at the front of `out`, which may already hold "EXT_". So
  // "100-MAIN" gives "N_100_MAIN", and after "EXT_" it gives "EXT_N_100_MAIN", the same as the
  // drawing pass gets by joining "EXT_" and `sanitize_id`. An empty name gives "N_UNKNOWN".
  if (out.size() == start) {
    out += "N_UNKNOWN";
  } else if (is_digit(out[start])) {
    out.insert(start, "N_");
  }
}

std::string sanitize_id(std::string_view name) {
  std::string id;
  add_id(id, name);
  return id;
}

// Keeps a terminal node from merging with a procedure. With MAIN and MAIN-EXIT in the report,
// MAIN_EXIT is taken and MAIN gets MAIN_FLOWEXIT; if that is taken too, MAIN_FLOWEXIT_2 and so on.
// The set is finite, so the search ends.
std::string unique_exit_id(const std::string& nid, const NameSet& paragraph_ids) {
  for (const std::string& candidate : {nid + "_EXIT", nid + "_FLOWEXIT"}) {
    if (!paragraph_ids.contains(candidate)) return candidate;
  }
  for (std::size_t n = 2;; ++n) {
    std::string candidate = concat(nid, "_FLOWEXIT_", n);
    if (!paragraph_ids.contains(candidate)) return candidate;
  }
}

// `direct_` points into the object that `report_` holds, and both are set before `part` uses them.
// The unreachable names must be read before the exits, because `hidden` looks them up.
FlowReportView::FlowReportView(const Any& report, const FlowchartOptions& options)
    : report_(report),
      direct_(exactly<ProgramFlowReport>(report.get())),
      show_unreachable_(options.show_unreachable) {
  const Any program = part(&ProgramFlowReport::program_name, "program_name"_t);
  // `text_of` may use `program_name` itself as its buffer, so the result is copied into a new
  // string before it is assigned.
  program_name = truthy(program.get()) ? std::string(text_of(program, program_name)) : "PROGRAM";
  for (const Any& node : items(part(&ProgramFlowReport::nodes, "nodes"_t))) nodes.emplace_back(node);
  calls = items(part(&ProgramFlowReport::external_calls, "external_calls"_t));
  for (const Any& name : items(part(&ProgramFlowReport::unreachable_nodes, "unreachable_nodes"_t)))
    unreachable.insert(std::string(str_of(name).view()));
  const bool any_exit = std::ranges::any_of(
      nodes, [&](const ProcedureView& node) { return node.has_exit && !hidden(node.name); });
  NameSet paragraph_ids;
  if (any_exit) {
    // Takes in hidden procedures as well, and must be complete before the first exit is named.
    for (const ProcedureView& node : nodes) paragraph_ids.insert(node.id);
  }
  for (const ProcedureView& node : nodes) {
    if (!node.has_exit || hidden(node.name)) continue;
    exits.push_back(
        {node.id, unique_exit_id(node.id, paragraph_ids), concat(node.exit_kind, " @ ", node.exit_line)});
  }
}

Pairs FlowReportView::recursion_pairs() const {
  return fernwick::flowchart::recursion_pairs(part(&ProgramFlowReport::cycle_details, "cycle_details"_t));
}

// A key is recorded even below the limit, so past it a line already drawn is known. Were the limit
// 3, edges A, A, A, A, B would lose the fourth A and still draw B, so the count can pass the
// limit. Identifiers hold no spaces, so the separator keeps the parts of the key apart.
bool CallLines::draws(std::string_view source_id, std::string_view target_id, std::string_view type) {
  key_.clear();
  add(key_, source_id, ' ', target_id, ' ', type);
  const bool is_new = !drawn_.contains(key_) && drawn_.insert(key_);
  if (!is_new && count_ >= limits::chart_call_lines) return false;
  ++count_;
  return true;
}

// Pairs hold the report's names, as the drawing pass looks them up before they are made
// identifiers. A cycle that is no dict is refused by the conversion.
Pairs recursion_pairs(const Any& cycles) {
  Pairs pairs;
  for (const Any& cycle : items(cycles)) {
    const Dict map = from_python<Dict>(cycle.get());
    if (text_or_none(map.get("kind"_t)) != "PERFORM_RECURSION") continue;
    const Any listed = map.get("nodes"_t);
    const std::vector<Any> nodes = listed.is_none() ? std::vector<Any>() : items(listed);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      // The modulo closes the ring: A, B, C gives (A,B), (B,C), (C,A), and a lone A gives (A,A).
      // An empty list does not enter the loop, so there is no division by zero.
      pairs.emplace(str_of(nodes[i]).view(), str_of(nodes[(i + 1) % nodes.size()]).view());
    }
  }
  return pairs;
}

// For an unknown type the result is a view of the argument's own text, which the caller must keep
// alive.
std::string_view short_edge_label(std::string_view edge_type) {
  for (std::size_t i = 0; i < std::size(edge_type_names); ++i) {
    if (edge_type_names[i] == edge_type) return edge_traits[i].short_label;
  }
  return edge_type;
}

FlowchartOptions options_of(const Any& options) {
  if (options.is_none()) return {};
  // Filled by position: the order must be that of the fields in `FlowchartOptions`. Since each is
  // a bool, a swap would compile unnoticed.
  return {flag(options, "show_statement_counts"_t), flag(options, "show_edge_labels"_t),
          flag(options, "show_fall_through"_t), flag(options, "show_unreachable"_t),
          flag(options, "show_external_calls"_t)};
}

}  // namespace fernwick::flowchart

#include "generators/flowchart/flowchart.hpp"

#include "support/guard.hpp"
#include "support/limits.hpp"

namespace fernwick::flowchart {

Any attr(const Any& object, const Text& name) { return nb::getattr(object.get(), nb::handle(name.ptr())); }

std::vector<Any> items(const Any& iterable) {
  std::vector<Any> found;
  const nb::object iterator = nb::iter(iterable.get());
  while (const auto item = next_item(iterator)) {
    check_interrupt();
    found.emplace_back(*item);
  }
  return found;
}

std::string text_attr(const Any& object, const Text& name) {
  const Any value = attr(object, name);
  return std::string(text_or_none(value).is_none() ? str_of(value).view() : Text::view_of(value.get()));
}

std::string name_attr(const Any& object, const Text& name) {
  return std::string(from_python<Text>(attr(object, name).get()).view());
}

bool flag(const Any& object, const Text& name) { return truthy(attr(object, name).get()); }

long long number_attr(const Any& object, const Text& name) {
  return from_python<long long>(attr(object, name).get());
}

std::vector<std::string_view> edge_types_with(bool EdgeTraits::* trait) {
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < std::size(edge_traits); ++i) {
    if (edge_traits[i].*trait) names.push_back(edge_type_names[i]);
  }
  return names;
}

EdgeView::EdgeView(const Any& edge) : edge_(edge) {
  const Any type = attr(edge, "edge_type"_t);
  type_ = edge_type_of(type);
  if (!type_) text_ = edge_type_value(type).view();
}

EdgeView::EdgeView(std::string_view type_text, const Any& edge)
    : edge_(edge), type_(edge_type_of(Any(Text(type_text)))) {
  if (!type_) text_ = type_text;
}

const EdgeTraits& EdgeView::traits() const {
  // A type that no member names is drawn as a plain line.
  static constexpr EdgeTraits unknown{};
  return type_ ? edge_traits[static_cast<std::size_t>(*type_)] : unknown;
}

std::string_view EdgeView::short_label() const { return type_ ? traits().short_label : text_; }

std::optional<std::size_t> EdgeView::range_size() const {
  if (!flag(edge_, "thru_target"_t) || !flag(edge_, "range_members"_t)) return std::nullopt;
  return nb::len(attr(edge_, "range_members"_t).get());
}

Role role_of(const Any& node, const NameSet& unreachable) {
  if (flag(node, "is_entry_point"_t)) return Role::Entry;
  if (flag(node, "is_exit_point"_t)) return Role::Exit;
  if (unreachable.contains(name_attr(node, "name"_t))) return Role::Unreachable;
  return Role::Default;
}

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
  if (text.size() <= word.size() || !equals_ignoring_case(text.substr(0, word.size()), word)) return false;
  std::size_t i = word.size();
  if (!is_space(text[i])) return false;
  while (i < text.size() && is_space(text[i])) ++i;
  const std::string_view rest = text.substr(i, 2);
  return std::ranges::any_of(directions, [&](std::string_view d) { return equals_ignoring_case(rest, d); });
}

}  // namespace

// Mermaid drops a bare ">" and a "<" before a letter, and cannot hold a double quote inside a quoted label.
// A line break would end the statement, and so would U+2028 and U+2029 to its comment stripper; a leading
// backtick makes the label markdown, "%%{" opens a directive wherever it stands, and "direction LR" sets
// the chart's direction. Entity codes keep each of them as text.
std::string escape_mermaid_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
      out += rest[2] == '\xA8' ? "#8232;" : "#8233;";
      i += 2;
    } else if (starts_direction_statement(rest)) {
      out += concat('#', static_cast<int>(c), ';');
    } else if (c == '"') {
      out += '\'';
    } else if (c == '<') {
      out += "#lt;";
    } else if (c == '>') {
      out += "#gt;";
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += ' ';
    } else if (c == '`' && i == 0) {
      out += "#96;";
    } else if (text.substr(i).starts_with("%%{")) {
      out += "#37;#37;{";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string arm_summary_label(const Any& arm) {
  const Any summary = attr(arm, "summary"_t);
  return truthy(summary.get()) ? text_attr(arm, "summary"_t) : text_attr(arm, "label"_t);
}

bool is_empty_if_arm(std::string_view branch_type, const Any& arm) {
  return branch_type == "IF" && number_attr(arm, "statement_count"_t) == 0 &&
         nb::len(attr(arm, "nested_call_targets"_t).get()) == 0;
}

std::string sanitize_id(std::string_view name) {
  std::string id;
  for (const char c : name) {
    const bool continues_character = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    if (continues_character) continue;
    id += is_letter(c) || is_digit(c) || c == '_' ? c : '_';
  }
  if (!id.empty() && is_digit(id.front())) id.insert(0, "N_");
  return id.empty() ? "N_UNKNOWN" : id;
}

std::string unique_exit_id(const std::string& nid, const NameSet& paragraph_ids) {
  for (const std::string& candidate : {nid + "_EXIT", nid + "_FLOWEXIT"}) {
    if (!paragraph_ids.contains(candidate)) return candidate;
  }
  for (std::size_t n = 2;; ++n) {
    std::string candidate = concat(nid, "_FLOWEXIT_", n);
    if (!paragraph_ids.contains(candidate)) return candidate;
  }
}

FlowReportView::FlowReportView(const Any& report, const FlowchartOptions& options)
    : report_(report), show_unreachable_(options.show_unreachable) {
  const Any program = attr(report, "program_name"_t);
  program_name = truthy(program.get()) ? text_attr(report, "program_name"_t) : "PROGRAM";
  nodes = items(attr(report, "nodes"_t));
  calls = items(attr(report, "external_calls"_t));
  for (const Any& name : items(attr(report, "unreachable_nodes"_t)))
    unreachable.insert(std::string(str_of(name).view()));
  NameSet paragraph_ids;
  for (const Any& node : nodes) paragraph_ids.insert(sanitize_id(name_attr(node, "name"_t)));
  for (const Any& node : nodes) {
    if (!flag(node, "exit_statement_kind"_t) || !flag(node, "exit_statement_location"_t)) continue;
    const std::string procedure = name_attr(node, "name"_t);
    if (hidden(procedure)) continue;
    const std::string id = sanitize_id(procedure);
    exits.push_back({id, unique_exit_id(id, paragraph_ids),
                     concat(text_attr(node, "exit_statement_kind"_t), " @ ",
                            text_attr(attr(node, "exit_statement_location"_t), "line"_t))});
  }
}

Pairs FlowReportView::recursion_pairs() const { return fernwick::flowchart::recursion_pairs(report_); }

bool CallLines::draws(std::string_view source_id, std::string_view target_id, std::string_view type) {
  const bool is_new = drawn_.insert(concat(source_id, ' ', target_id, ' ', type)).second;
  if (!is_new && count_ >= limits::chart_call_lines) return false;
  ++count_;
  return true;
}

Pairs recursion_pairs(const Any& report) {
  Pairs pairs;
  for (const Any& cycle : items(attr(report, "cycle_details"_t))) {
    const Dict map = from_python<Dict>(cycle.get());
    if (text_or_none(map.get("kind"_t)) != "PERFORM_RECURSION") continue;
    const Any listed = map.get("nodes"_t);
    const std::vector<Any> nodes = listed.is_none() ? std::vector<Any>() : items(listed);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      pairs.emplace(str_of(nodes[i]).view(), str_of(nodes[(i + 1) % nodes.size()]).view());
    }
  }
  return pairs;
}

std::string_view short_edge_label(std::string_view edge_type) {
  for (std::size_t i = 0; i < std::size(edge_type_names); ++i) {
    if (edge_type_names[i] == edge_type) return edge_traits[i].short_label;
  }
  return edge_type;
}

FlowchartOptions options_of(const Any& options) {
  if (options.is_none()) return {};
  return {flag(options, "show_statement_counts"_t), flag(options, "show_edge_labels"_t),
          flag(options, "show_fall_through"_t), flag(options, "show_unreachable"_t),
          flag(options, "show_external_calls"_t)};
}

}  // namespace fernwick::flowchart

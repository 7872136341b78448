/*
 * Finds which literal values a data name may hold and writes them into the dynamic CALLs on that
 * name. `analyze` gathers the data items, MOVEs and CALLs in one walk, records the VALUE clauses,
 * passes values along the MOVEs in walk order and then fills the CALLs, each step building on what
 * the one before left in `variables_`. Names are upper-cased and turned into positions in that
 * table through `index_`. A name given something that cannot be traced is marked incomplete, and
 * the mark travels along with its values.
 */
#include "analysis/literal_flow.hpp"

#include "models/node_core/walk.hpp"
#include "support/bind.hpp"

namespace fernwick {
namespace {

struct Figurative {
  std::string_view word, value;
};

constexpr std::string_view high_value = "\u00ff";
// The low value needs its length spelled out: a view made from the bare literal would stop at the
// zero byte and be empty.
constexpr Figurative figuratives[] = {
    {"ZERO", "0"},
    {"ZEROS", "0"},
    {"ZEROES", "0"},
    {"SPACE", " "},
    {"SPACES", " "},
    {"LOW-VALUE", std::string_view("\0", 1)},
    {"LOW-VALUES", std::string_view("\0", 1)},
    {"HIGH-VALUE", high_value},
    {"HIGH-VALUES", high_value},
};

const Figurative* figurative(std::string_view word) {
  const auto found = std::ranges::find_if(
      figuratives, [&](const Figurative& each) { return equals_ignoring_case(each.word, word); });
  return found == std::end(figuratives) ? nullptr : found;
}

std::string without(std::string_view text, std::string_view characters) {
  std::string kept;
  for (const char c : text) {
    if (characters.find(c) == characters.npos) kept += c;
  }
  return kept;
}

// `str.isdigit` and `str.isalnum`: ASCII is settled here, anything else by the interpreter.
bool passes(const std::string& text, bool (*ascii_test)(char), const Text& method) {
  // Python's tests are false for empty text, whereas `all_of` over no characters is true. A lone
  // `-`, emptied by `is_number`, is thus no number.
  if (text.empty()) return false;
  if (std::ranges::all_of(text, is_ascii)) return std::ranges::all_of(text, ascii_test);
  return truthy(call_method(Text(text).to_python(), method));
}

// Signs and points are dropped wherever they stand: `-12.5` is tested as `125`.
bool is_number(std::string_view text) { return passes(without(text, "-+."), is_digit, "isdigit"_t); }

constexpr bool is_alphanumeric(char c) { return is_letter(c) || is_digit(c); }

bool is_quoted(std::string_view text) {
  // A single quote character passes, being its own first and last, so callers look at the length
  // as well.
  return !text.empty() && is_quote(text.front()) && text.back() == text.front();
}

}  // namespace

std::size_t DynamicCallAnalyzer::slot(const Text& name) {
  // A position stays valid while `variables_` grows; a pointer from `find` may not, so none should
  // be held across a call that can add a name.
  const auto [place, added] = index_.try_emplace(name, variables_.size());
  if (added) variables_.push_back({.name = name});
  return place->second;
}

DynamicCallAnalyzer::Variable* DynamicCallAnalyzer::find(const Text& name) {
  const auto place = index_.find(name);
  return place == index_.end() ? nullptr : &variables_[place->second];
}

const DynamicCallAnalyzer::Variable* DynamicCallAnalyzer::find(const Text& name) const {
  return const_cast<DynamicCallAnalyzer*>(this)->find(name);
}

void DynamicCallAnalyzer::copy_values(std::size_t source, std::size_t target) {
  if (source == target) return;
  // Counts how many of the source's values have already been passed to this target, so a repeated
  // MOVE copies just the new ones: after 3 copied, a source with 4 passes on the fourth. This
  // relies on names being appended in order and not removed or re-sorted. The key holds both
  // positions, the source in the upper 32 bits.
  std::size_t& copied = copied_[static_cast<std::uint64_t>(source) << 32 | target];
  const std::vector<Text>& values = variables_[source].values.names();
  for (; copied < values.size(); ++copied) variables_[target].add(values[copied]);
}

void DynamicCallAnalyzer::analyze(const ASTNode& root) {
  // A large tree is searched by the collector again and again while new values are made.
  const CollectorPause pause;
  // All three go together: `copied_` is keyed by positions, which start again from 0, and an old
  // count would make `copy_values` skip values.
  variables_.clear();
  index_.clear();
  copied_.clear();
  const Sites sites = sites_below(root);
  record_values(sites);
  follow_moves(sites);
  write_calls(sites);
}

DynamicCallAnalyzer::Sites DynamicCallAnalyzer::sites_below(const ASTNode& root) {
  Sites sites;
  for (const Ref<ASTNode>& node : depth_first(root)) {
    if (const auto item = ref_if<CobolDataItem>(node)) {
      sites.items.push_back(item);
    } else if (const auto move = ref_if<MoveStatement>(node)) {
      sites.moves.push_back(move);
    } else if (const auto call = ref_if<CallStatement>(node)) {
      sites.calls.push_back(call);
    }
  }
  return sites;
}

void DynamicCallAnalyzer::record_values(const Sites& sites) {
  for (const Ref<CobolDataItem>& item : sites.items) {
    if (item->value_clause.is_none() || item->name.empty()) continue;
    const Text& clause = item->value_clause;
    const OptText value = extract_literal_value(clause);
    // The test is `is_none` and not `empty`: an empty literal is a value, while a clause that is
    // no single literal or word, such as `A B`, is kept without any quotes at its ends.
    variable(item->name.upper()).add(value.is_none() ? Text(strip(clause.view(), "\"'")) : Text(value));
  }
}

void DynamicCallAnalyzer::follow_moves(const Sites& sites) {
  for (const Ref<MoveStatement>& move : sites.moves) {
    if (move->source.empty() || move->targets.empty()) continue;

    const auto source = index_.find(move->source.upper());
    // A name that is known but has no value yet goes on to the other branches, where a data name
    // makes the targets incomplete too.
    if (source != index_.end() && !variables_[source->second].values.empty()) {
      const std::size_t from = source->second;
      for (const Text& target : move->targets) {
        // `slot` may add a name, which can move the table and invalidate the iterator `source`;
        // the positions `from` and `to` stay good.
        const std::size_t to = slot(target.upper());
        copy_values(from, to);
        if (variables_[from].incomplete) variables_[to].incomplete = true;
      }
    } else if (is_definite_literal(move->source)) {
      const OptText value = extract_literal_value(move->source);
      if (value.empty()) continue;
      for (const Text& target : move->targets) variable(target.upper()).add(value);
    } else {
      for (const Text& target : move->targets) variable(target.upper()).incomplete = true;
    }
  }
}

void DynamicCallAnalyzer::write_calls(const Sites& sites) {
  copied_values_ = 0;
  shares_lists_ = false;
  for (const Ref<CallStatement>& call : sites.calls) {
    if (!call->is_dynamic || call->called_program.empty()) continue;
    Variable* target = find(call->called_program.upper());
    if (!target) continue;

    if (target->sorted.is_none() && !target->values.empty()) {
      // Sorted as a copy, and once for all CALLs on the name: `copy_values` counts on the order in
      // the variable's own list.
      auto sorted = List<Text>::of(target->values.names());
      sorted.sort();
      target->sorted = sorted;
    }
    // Each CALL its own list, so that changing one changes no other. Past the bound the CALLs on a name
    // share one: a name with many values, called in many places, would otherwise cost their product.
    OptList<Text> values = target->sorted;
    bool copied = false;
    if (!values.is_none()) {
      // The count never passes the limit, so the subtraction cannot wrap. With room for 10 left, a
      // list of 12 is shared, and a later one of 8 is still copied.
      if (values.size() <= limits::dynamic_call_values - copied_values_) {
        copied_values_ += values.size();
        values = List<Text>::of(values);
        copied = true;
      } else {
        shares_lists_ = true;
      }
    }
    // Read before Python code runs, which could start another analysis.
    const bool incomplete = target->incomplete;
    if (!values.is_none() && call->overrides("set_possible_values"_t)) {
      call_method(call->self(), "set_possible_values"_t, values);
    } else if (!values.is_none()) {
      // A frozen tree counted, as it froze, what its nodes held: a list that a CALL held then is refilled,
      // not replaced, or the tree comes back first.
      const bool held = call->is_frozen() && !call->possible_values.is_none();
      if (held && copied) {
        List<Text>& own = call->possible_values;
        for (std::size_t i = own.size(); i > 0; --i) own.erase(i - 1);
        own.extend(List<Text>::adopt(values.ptr()));
      } else {
        // A shared list is meant to stay one object, so it cannot be poured into the list the CALL
        // holds; the tree is thawed and the list replaced.
        if (held) call->thaw();
        call->possible_values = List<Text>::adopt(values.ptr());
      }
    }
    // Stands outside the test for values: a CALL on a name with no traced value still gets the
    // mark.
    if (incomplete)
      call_overridable(*call, "set_metadata"_t, &ASTNode::set_metadata, Any("possible_values_incomplete"_t),
                       Any(nb::bool_(true)));
  }
  // The lists now belong to the CALLs; a later run makes new ones.
  for (Variable& each : variables_) each.sorted = {};
  if (shares_lists_) {
    // The warning comes last, since a Python filter can turn it into an exception; the CALLs are
    // filled by then.
    const Text message(concat("The dynamic CALL analysis reached its limit of ", limits::dynamic_call_values,
                              " values copied into CALLs: past it, the CALLs on one name share one list"));
    imported("warnings", "warn")(message, imported("builtins", "RuntimeWarning"), "stacklevel"_a = 2);
  }
}

List<Text> DynamicCallAnalyzer::get_variable_values(const Text& name) const {
  const Variable* found = find(name.upper());
  auto values = found ? List<Text>::of(found->values.names()) : List<Text>();
  values.sort();
  return values;
}

List<Text> DynamicCallAnalyzer::get_all_tracked_variables() const {
  List<Text> names;
  for (const Variable& each : variables_) {
    if (!each.values.empty()) names.append(each.name);
  }
  names.sort();
  return names;
}

Dict DynamicCallAnalyzer::variable_values() const {
  Dict map;
  for (const Variable& each : variables_) {
    if (!each.values.empty()) map.set(each.name, nb::set(List<Text>::of(each.values.names()).to_python()));
  }
  return map;
}

nb::set DynamicCallAnalyzer::incomplete_variables() const {
  nb::set names;
  for (const Variable& each : variables_) {
    if (each.incomplete) names.add(each.name.to_python());
  }
  return names;
}

bool DynamicCallAnalyzer::is_definite_literal(const OptText& source) {
  if (source.empty()) return false;
  const Text trimmed = source.stripped();
  const std::string_view text = trimmed.view();
  // `PGM-A` fails, as it could be a data name; `12`, `SPACES` and a quoted `PGM-A` pass.
  return (text.size() >= 2 && is_quoted(text)) || is_number(text) || figurative(text);
}

OptText DynamicCallAnalyzer::extract_literal_value(const OptText& source) {
  if (source.empty()) return {};
  const Text trimmed = source.stripped();
  const std::string_view text = trimmed.view();
  // Quotes are looked at first: the quoted word SPACES gives the word itself, the bare word one
  // blank.
  if (is_quoted(text)) return Text(text.size() < 2 ? std::string_view() : text.substr(1, text.size() - 2));
  if (is_number(text)) return trimmed;
  if (const Figurative* word = figurative(text)) return Text(word->value);
  // A bare word such as `PGM-A` comes back as it stands. `follow_moves` asks `is_definite_literal`
  // first, so among the steps here it is `record_values` that gets this far.
  if (contains(text, "-") || passes(without(text, "-"), is_alphanumeric, "isalnum"_t)) return trimmed;
  return {};
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_analysis_literal_flow, module) {
  module.doc() = "The program names that a dynamic CALL can reach.";
  // nanobind knows a class bound in another module once that module has been loaded, so these come
  // before a tree is passed in.
  import_modules({"fernwick.models.node_core", "fernwick.models.program", "fernwick.models.data_items",
                  "fernwick.models.statements.call", "fernwick.models.statements.data"});

  using Analyzer = DynamicCallAnalyzer;
  bind_class<Analyzer>(
      module, "DynamicCallAnalyzer",
      "Traces literal values through VALUE clauses and MOVE statements to the data names of "
      "dynamic CALLs, whose nodes then hold the sorted candidates in `possible_values` and the "
      "metadata flag 'possible_values_incomplete' where some assignment was not a literal. "
      "Every MOVE counts, wherever it stands. Each CALL has a list of its own.")
      .def(Init<>())
      .def("analyze", &Analyzer::analyze, "ast"_a,
           "Trace the values in the tree below `ast` and write them into its dynamic CALL nodes.")
      .def("get_variable_values", &Analyzer::get_variable_values, "variable_name"_a,
           "The values that the last analysis found for a name, in any case, sorted.")
      .def("get_all_tracked_variables", &Analyzer::get_all_tracked_variables,
           "The upper-cased names that hold at least one value, sorted.")
      .def("_collect_initial_values", &Analyzer::collect_initial_values, "node"_a,
           "Record the VALUE clause of every data item below the node.")
      .def("_track_move_statements", &Analyzer::track_move_statements, "node"_a,
           "Pass values on along every MOVE below the node, in walk order.")
      .def("_populate_dynamic_calls", &Analyzer::populate_dynamic_calls, "node"_a,
           "Write the values into the dynamic CALLs below the node.")
      .def_static("_is_definite_literal", &Analyzer::is_definite_literal, "source"_a.none(),
                  "Whether the operand is certainly a value and never a data name.")
      .def_static("_extract_literal_value", &Analyzer::extract_literal_value, "source"_a.none(),
                  "The value of a literal without its quotes, a name-shaped word unchanged, or None.")
      .def_prop_ro("_variable_values", &Analyzer::variable_values, "Each tracked name and its set of values.")
      .def_prop_ro("_incomplete_variables", &Analyzer::incomplete_variables,
                   "The names that were assigned something other than a literal.");
}

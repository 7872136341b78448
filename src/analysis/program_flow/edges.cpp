/*
 * Turns the statements that pass control into flow edges, and gives each procedure the id by which
 * edges refer to it. The ids come in three steps whose order matters: every name is counted, then
 * every procedure is added, and only then are names resolved, since an id depends on how many
 * procedures share its name. Each collector method casts its statement and adds nothing when it is
 * of another type. New edges go to the end of one shared list, and calls are also recorded in a
 * second list of maps.
 */
#include "analysis/program_flow/edges.hpp"

#include <unordered_set>

#include "models/statements/call.hpp"
#include "models/statements/control.hpp"
#include "models/statements/data.hpp"
#include "models/statements/kinds.hpp"
#include "models/statements/misc.hpp"
#include "models/statements/texts.hpp"
#include "support/bind.hpp"
#include "support/guard.hpp"

namespace fernwick {

// Sections and paragraphs share one count for each upper-case name, so a section and a paragraph
// of the same name make that name ambiguous too.
void ProcedureNames::count(const Text& procedure) {
  ++named_[std::string(procedure.upper().view())].count;
  ++counted_;
}

// With INIT in both sections A and B, the count is 2 and the ids are `INIT OF A` and `INIT OF B`.
// A second INIT in A finds one earlier and becomes `INIT OF A #2`. Outside any section the
// qualifier is left out, so a second INIT there is `INIT #2`.
Text ProcedureNames::add(const Text& name, const OptText& section) {
  // True only on the first call; by then `counted_` is the final total, so neither table needs to
  // rehash while procedures are added.
  if (placed_.empty() && section_.empty()) {
    placed_.reserve(counted_);
    section_.reserve(counted_);
  }
  const Text upper = name.upper();
  const std::string key(upper.view());
  std::string id = key;
  Named& named = named_[key];
  Text made;
  // None marks a section, whose id is its bare upper-case name. An empty text is a paragraph
  // outside any section, which still goes through the numbering below.
  if (!section.is_none()) {
    const std::string in(section.upper().view());
    // Unique names stay as they are, so that ordinary programs keep theirs.
    if (named.count > 1 && !in.empty()) id = concat(key, " OF ", in);
    Placed& place = placed_[concat(in, ' ', key)];
    // No name reaches a second paragraph of one name in one section, but control may fall into it.
    const int earlier = place.count++;
    if (earlier > 0) id = concat(id, " #", earlier + 1);
    made = id == key ? upper : Text(id);
    // Only the first of a repeated name is kept here, so a reference by section and name leads to
    // it and not to a later one.
    if (earlier == 0) place.id = made;
    // Keyed by the finished id, because `resolve` looks up the section of `from` by that id.
    section_.try_emplace(id, in);
  } else {
    made = upper;
  }
  if (named.first.is_none()) named.first = made;
  return made;
}

// Tries a unique name first, then the named or surrounding section, then the first procedure added
// under that name. With INIT in A and B, a bare INIT given in a paragraph of B leads to `INIT OF
// B`; given in a section without an INIT it leads to `INIT OF A`, if A was added first. `from`
// must be an id as `add` returned it, since its case is not changed here.
Text ProcedureNames::resolve(const Text& name, const OptText& qualifier, const Text& from) const {
  const std::string key(name.upper().view());
  const auto named = named_.find(key);
  // Whatever the qualifier or the section it is given in, the one procedure of a name is the one it leads to.
  if (named != named_.end() && named->second.count == 1 && !named->second.first.is_none())
    return named->second.first;
  const auto in = [&](const std::string& section) -> const Text* {
    const auto found = placed_.find(concat(section, ' ', key));
    return found == placed_.end() ? nullptr : &found->second.id;
  };
  // A qualifier replaces the surrounding section: when it leads nowhere, the section of `from` is
  // not tried and the fallback below decides.
  if (!qualifier.empty()) {
    if (const Text* id = in(std::string(qualifier.upper().view()))) return *id;
  } else if (const auto section = section_.find(std::string(from.view())); section != section_.end()) {
    if (const Text* id = in(section->second)) return *id;
  }
  // A name that was never added comes back in upper case, so the edge still shows where the
  // statement points.
  return named == named_.end() || named->second.first.is_none() ? Text(key) : named->second.first;
}

Text ProcedureNames::resolve(const Text& name, const ASTNode& statement, const Text& from) const {
  const Any sections = statement.metadata.get("sections"_t);
  // The map is looked up by the name just as it was passed in, before any change of case. Without
  // a map the name counts as bare.
  const OptText qualifier =
      Dict::accepts(sections.get()) ? text_or_none(Dict::adopt(sections.get()).get(name)) : Text();
  return resolve(name, qualifier, from);
}

Text EdgeCollector::target(const Text& name, const ASTNode& statement, const Text& source) const {
  return names ? names->resolve(name, statement, source) : name.upper();
}

// PERFORM A THRU C gives an edge to A that carries C as its `thru_target`, and a second edge to C
// of the THRU type. Without `last` only the first edge is made, and without `first` none.
void EdgeCollector::add_range(const ASTNode& statement, const Text& source, const OptText& first,
                              const OptText& last, EdgeType type, EdgeType thru_type, const Location& at) {
  if (first.empty()) return;
  const auto edge = make_edge(source, target(first, statement, source), type, at);
  edges.append(edge);
  if (last.empty()) return;
  // The range shows on the edge into its first procedure; the edge to its end says where it returns.
  edge->thru_target = target(last, statement, source);
  edges.append(make_edge(source, edge->thru_target, thru_type, at));
}

void EdgeCollector::process_perform(const Any& statement, const Text& source) {
  const auto* perform = as<PerformStatement>(statement.get());
  if (!perform || perform->target_paragraph.empty()) return;
  // The position of the edge about to be added. The check above makes sure that `add_range` adds
  // at least one, so reading it back is within bounds.
  const std::size_t first = edges.size();
  add_range(*perform, source, perform->target_paragraph, perform->thru_paragraph, EdgeType::Perform,
            EdgeType::PerformThru, perform->location);
  const Ref<FlowEdge> edge = edges[first];
  // Loop and condition go on the edge into the first procedure only; the THRU edge stays plain.
  edge->is_loop = is_loop(perform_kind(perform->perform_type));
  if (perform->until_condition) edge->condition = render_condition_text(perform->until_condition);
}

void EdgeCollector::process_goto(const Any& statement, const Text& source) {
  const auto* go = as<GoStatement>(statement.get());
  if (!go) return;
  List<Text> targets = go->target_paragraphs;
  // The single target counts only when the list is empty.
  if (targets.empty() && !go->target_paragraph.empty()) targets = {go->target_paragraph};
  if (targets.empty()) return;  // Goes where an ALTER sends it.
  const bool depending = !go->depending_on_variable.empty();
  const OptText condition =
      depending ? Text(concat("DEPENDING ON ", go->depending_on_variable.view())) : Text();
  List<Text> seen;
  // GO TO A B A DEPENDING ON X gives two edges, to A and to B, each with the condition `DEPENDING
  // ON X`. Duplicates are found by resolved id, so two spellings of one procedure also give one
  // edge.
  for (const Text& name : targets) {
    const Text target = this->target(name, *go, source);
    if (target.empty() || seen.contains(target)) continue;
    seen.append(target);
    const auto edge = make_edge(source, target, depending ? EdgeType::GotoDepending : EdgeType::Goto,
                                go->location, condition);
    // Compares ids, so `source` has to be in the same form that `target` returns.
    edge->is_loop = target == source;
    edges.append(edge);
    // Without DEPENDING ON control can go to one place only, so the first usable target ends the
    // search.
    if (!depending) break;
  }
}

// The edge holds the program in upper case, while the map keeps it as written. `details` is copied
// in before the location, which therefore comes last in the map.
void EdgeCollector::add_call(const Text& source, const Text& program, EdgeType type, const Location& at,
                             const Dict& details) {
  edges.append(make_edge(source, program.upper(), type, at));
  Dict call{{"program"_t, program}, {"source"_t, source}};
  for (const auto& [key, value] : details.entries()) call.set(key, value);
  call.set("location"_t, at.plain());
  external_calls.append(call);
}

void EdgeCollector::process_call(const Any& statement, const Text& source) {
  const auto* call = as<CallStatement>(statement.get());
  if (!call || call->called_program.empty()) return;
  if (!call->is_dynamic) {
    return add_call(source, call->called_program, EdgeType::Call, call->location,
                    {{"is_dynamic"_t, nb::bool_(false)}});
  }
  // A dynamic CALL reaches each program its data item may name, when they are known and within the bound.
  const Dict details{{"is_dynamic"_t, nb::bool_(true)}, {"variable"_t, call->called_program}};
  const List<Text> values = call->possible_values;
  // All or nothing: with a bound of 10 and 8 edges used, a CALL with 3 values gets none of them.
  // The subtraction can't wrap below zero, because the count grows only for lists that fit.
  const bool fits =
      !has_cut_dynamic_calls_ && values.size() <= limits::dynamic_call_edges - dynamic_call_edges_;
  // Stays set once a list did not fit, so later dynamic CALLs are cut as well, however short their
  // lists.
  has_cut_dynamic_calls_ |= !fits;
  std::unordered_set<Text> seen;
  for (std::size_t i = 0; fits && i < values.size(); ++i) {
    check_interrupt();
    const Text value = values[i];
    // Values that differ only in case are one program, and the first spelling is the one recorded.
    if (value.empty() || !seen.insert(value.upper()).second) continue;
    ++dynamic_call_edges_;
    add_call(source, value, EdgeType::CallDynamic, call->location, details);
  }
  // Reached when the list did not fit, was empty or held only empty values. The edge then leads to
  // the data name and does not count towards the bound.
  if (seen.empty()) add_call(source, call->called_program, EdgeType::CallDynamic, call->location, details);
}

// Either procedure may be absent, as with USING or GIVING, and `add_range` then adds nothing for
// it. The input edges come first, in the order in which the procedures run.
void EdgeCollector::process_sort(const Any& statement, const Text& source) {
  const auto* sort = as<SortMergeStatement>(statement.get());
  if (!sort) return;
  add_range(*sort, source, sort->input_procedure, sort->input_procedure_thru, EdgeType::SortInputProcedure,
            EdgeType::SortInputProcedureThru, sort->location);
  add_range(*sort, source, sort->output_procedure, sort->output_procedure_thru, EdgeType::SortOutputProcedure,
            EdgeType::SortOutputProcedureThru, sort->location);
}

// COBOL's MERGE has no input procedure, so only the output range is read from the shared statement
// type.
void EdgeCollector::process_merge(const Any& statement, const Text& source) {
  const auto* merge = as<SortMergeStatement>(statement.get());
  if (!merge) return;
  add_range(*merge, source, merge->output_procedure, merge->output_procedure_thru,
            EdgeType::MergeOutputProcedure, EdgeType::MergeOutputProcedureThru, merge->location);
}

void EdgeCollector::process_cancel(const Any&, const Text&) {}

void EdgeCollector::process_xml_parse(const Any& statement, const Text& source) {
  const auto* markup = as<XmlJsonStatement>(statement.get());
  if (!markup || markup->processing_procedure.empty()) return;
  const std::size_t first = edges.size();
  add_range(*markup, source, markup->processing_procedure, markup->processing_procedure_thru,
            EdgeType::Perform, EdgeType::PerformThru, markup->location);
  edges[first]->is_loop = true;
}

// The edge runs from the paragraph whose GO TO is changed, since that is where control leaves for the new
// target, whichever paragraph holds the ALTER.
void EdgeCollector::process_alter(const Any& statement, const Text& source) {
  const auto* alter = as<AlterStatement>(statement.get());
  if (!alter) return;
  for (const Dict& alteration : alter->alterations) {
    // Both names are resolved as seen from the paragraph that holds the ALTER, although the edge
    // leaves from the altered one.
    const Text paragraph = this->target(text_or_none(alteration.get("paragraph"_t)), *alter, source);
    const Text target = this->target(text_or_none(alteration.get("target"_t)), *alter, source);
    if (!paragraph.empty() && !target.empty())
      edges.append(make_edge(paragraph, target, EdgeType::Alter, alter->location));
  }
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_analysis_program_flow_edges, module) {
  module.doc() = "The edges of the flow graph, from the statements that pass control.";
  // Loading the models module also fills the table of `FlowEdgeType` members, which edges need
  // when Python reads their type.
  import_modules({"fernwick.analysis.program_flow.models", "fernwick.analysis.program_flow.condition_text",
                  "fernwick.models.statements.control", "fernwick.models.statements.call",
                  "fernwick.models.statements.misc", "fernwick.models.statements.data"});

  using Collector = EdgeCollector;
  const char* doc = "Add the statement's control-transfer edges, leaving from `source`.";
  // `names` is not exposed, so a collector made in Python only turns names into upper case.
  bind_class<Collector>(module, "EdgeCollector",
                        "Collects the flow graph's control-transfer edges and the programs called.")
      .def(Init<>())
      .def("process_perform", &Collector::process_perform, "statement"_a, "source"_a, doc)
      .def("process_goto", &Collector::process_goto, "statement"_a, "source"_a, doc)
      .def("process_call", &Collector::process_call, "statement"_a, "source"_a, doc)
      .def("process_sort", &Collector::process_sort, "statement"_a, "source"_a, doc)
      .def("process_merge", &Collector::process_merge, "statement"_a, "source"_a, doc)
      .def("process_cancel", &Collector::process_cancel, "statement"_a, "source"_a,
           "CANCEL passes control nowhere, so it adds no edge.")
      .def("process_alter", &Collector::process_alter, "statement"_a, "source"_a,
           "Add an edge from each altered paragraph to its new target.")
      .def("process_xml_parse", &Collector::process_xml_parse, "statement"_a, "source"_a,
           "Add the PERFORM edges to the processing procedure of an XML PARSE, which runs once for each "
           "event.");
}

/*
 * Makes the flowchart code callable from Python. The module function binds the options record,
 * then the free helpers, then the two generator classes, whose `generate` methods pass the report
 * and the options to the Mermaid or DOT drawing function. The bindings hold no state: each call
 * wraps its arguments in views, calls one C++ function and converts what comes back. Names with a
 * leading underscore give access to single steps of the drawing, such as one label or the style of
 * one edge.
 */
#include "generators/flowchart/flowchart.hpp"
#include "support/bind.hpp"

namespace fernwick::flowchart {
namespace {

// Both types are empty, since a drawing depends on nothing but the arguments of `generate`. They
// exist to give Python a class to construct.
struct MermaidFlowchartGenerator : Object {};
struct DotFlowchartGenerator : Object {};

// Copies each name into a string of its own, so the set does not depend on the Python objects it
// was read from. A name that occurs twice is kept once.
NameSet names_of(const Any& names) {
  NameSet set;
  for (const Any& name : items(names)) set.insert(std::string(str_of(name).view()));
  return set;
}

Dict map_of_attributes(const Attributes& attributes) {
  Dict map;
  for (const auto& [key, value] : attributes) map.set(Text(key), Text(value));
  return map;
}

void bind_helpers(nb::module_& module) {
  // The three sets are picked out of the edge traits by a flag, so an edge type whose flag changes
  // there moves in or out of its set with no change here.
  module.attr("_VERBOSE_EDGE_TYPES") = frozenset_of(edge_types_with(&EdgeTraits::labelled));
  module.attr("_PERFORM_EDGE_TYPE_VALUES") = frozenset_of(edge_types_with(&EdgeTraits::performs));
  module.attr("_GOTO_EDGE_TYPE_VALUES") = frozenset_of(edge_types_with(&EdgeTraits::jumps));
  module.attr("_RECURSION_LINK_STYLE") = Text(recursion_link_style).to_python();
  module.attr("_GOTO_LINK_STYLE") = Text(goto_link_style).to_python();

  module.def(
      "_external_call_target", [](const Any& ext) { return external_call_target(ext); }, "ext"_a,
      "The called program's name in upper case, or the empty text.");
  module.def(
      "_escape_mermaid_label", [](const Text& text) { return escape_mermaid_label(text); }, "text"_a,
      "The text made safe inside a quoted Mermaid label.");
  module.def(
      "_arm_summary_label", [](const Any& arm) { return arm_summary_label(arm); }, "arm"_a,
      "The text of an arm's box: its summary, else its label.");
  module.def(
      "_is_empty_if_arm",
      [](const Text& type, const Any& arm) { return is_empty_if_arm(type, ArmView(arm)); }, "branch_type"_a,
      "arm"_a, "Whether the arm is an IF arm with nothing to show, which is left undrawn.");
  module.def(
      "_sanitize_id", [](const Text& name) { return sanitize_id(name); }, "name"_a,
      "A diagram identifier for the name.");
  module.def(
      "_unique_exit_id",
      [](const Text& nid, const Any& ids) { return unique_exit_id(std::string(nid.view()), names_of(ids)); },
      "nid"_a, "paragraph_ids"_a, "The identifier of a procedure's terminal node, taken by no procedure.");
  module.def(
      "_recursion_pairs",
      [](const Any& report) {
        nb::set pairs;
        // Each pair becomes a Python tuple, which can be hashed and so can be a member of a set.
        for (const auto& [source, target] : recursion_pairs(attr(report, "cycle_details"_t)))
          pairs.add(nb::make_tuple(Text(source).to_python(), Text(target).to_python()));
        return pairs;
      },
      "report"_a, "The (source, target) pairs that close a PERFORM recursion ring.");
  // An unknown type comes back as it was given, so the result is copied into a string that does
  // not depend on the argument.
  module.def(
      "_short_edge_label", [](const Text& type) { return std::string(short_edge_label(type)); },
      "edge_type"_a, "The short label of an edge type; an unknown one as it is.");
}

// What `generate` takes: a program-flow report, or an object like it, and the options or None.
using FlowReportArg = Like<"fernwick.analysis.program_flow.models.ProgramFlowReport", "nodes">;
using OptionsArg = Maybe<Like<"fernwick.generators.flowchart.FlowchartOptions", "show_fall_through">>;

void bind_generators(nb::module_& module) {
  bind_class<MermaidFlowchartGenerator>(module, "MermaidFlowchartGenerator",
                                        "Draws a program-flow report as a Mermaid flowchart.")
      .def(Init<>())
      .def(
          "generate",
          [](MermaidFlowchartGenerator&, const FlowReportArg& report, const OptionsArg& options) {
            // Whatever `options_of` returns lives until the end of this statement, which covers
            // the whole drawing. The dialect keeps only a reference to it.
            return Text(mermaid_flowchart(report, options_of(options)));
          },
          "report"_a, "options"_a = nb::none(), "The Mermaid text; no options means the defaults.")
      .def_static(
          "_node_label",
          [](const Any& node, const Any& options) {
            return Text(mermaid_node_label(ProcedureView(node), options_of(options)));
          },
          "node"_a, "options"_a, "A procedure's label, quotes included.")
      .def_static(
          "_edge_style",
          [](const Text& etype, const Any& edge, const Any& options) {
            // The parts become a Python list in the order they were produced. An edge with nothing
            // to show gives an empty list beside its arrow.
            auto [arrow, parts] = mermaid_edge_style(EdgeView(etype, edge), options_of(options));
            List<Text> labels;
            for (const std::string& part : parts) labels.append(Text(part));
            return nb::make_tuple(Text(arrow).to_python(), labels.to_python());
          },
          "etype"_a, "edge"_a, "options"_a, "The arrow and the label parts of an edge.");

  // Both dictionaries are filled from one table in one loop, so a role that has a fill colour also
  // has a font colour.
  Dict fills, fonts;
  for (const RoleColors& colors : dot_colors) {
    fills.set(Text(colors.role), Text(colors.fill));
    fonts.set(Text(colors.role), Text(colors.font));
  }
  module.attr("_DOT_COLORS") = fills.to_python();
  module.attr("_DOT_FONT_COLOR") = fonts.to_python();

  bind_class<DotFlowchartGenerator>(module, "DotFlowchartGenerator",
                                    "Draws a program-flow report as Graphviz DOT text.")
      .def(Init<>())
      .def(
          "generate",
          [](DotFlowchartGenerator&, const FlowReportArg& report, const OptionsArg& options) {
            return Text(dot_flowchart(report, options_of(options)));
          },
          "report"_a, "options"_a = nb::none(), "The DOT text; no options means the defaults.")
      .def_static(
          "_node_role",
          [](const Any& node, const Any& unreachable) {
            // The view and the set of names are temporaries, so the role is copied into a string
            // before they go.
            return std::string(dot_node_role(ProcedureView(node), names_of(unreachable)));
          },
          "node"_a, "unreachable_set"_a, "The procedure's role, which gives its colours.")
      .def_static(
          "_dot_str", [](const Text& text) { return dot_str(text); }, "text"_a,
          "The text as a DOT quoted string.")
      .def(
          "_node_label_dot",
          [](DotFlowchartGenerator&, const Any& node, const Any& options) {
            // This method and `_edge_attrs` need an instance to be called on, unlike the static
            // ones above, though they read nothing from it.
            return dot_node_label(ProcedureView(node), options_of(options));
          },
          "node"_a, "options"_a, "A procedure's quoted label.")
      .def(
          "_edge_attrs",
          [](DotFlowchartGenerator&, const Text& etype, const Any& edge, const Any& options) {
            return map_of_attributes(dot_edge_attributes(EdgeView(etype, edge), options_of(options)));
          },
          "etype"_a, "edge"_a, "options"_a, "An edge's attributes, in the order they are written.");
}

}  // namespace
}  // namespace fernwick::flowchart

using namespace fernwick;
using namespace fernwick::flowchart;

NB_MODULE(fernwick_generators_flowchart, module) {
  module.doc() = "Mermaid and Graphviz DOT flowcharts of a program-flow report.";
  bind_record<FlowchartOptions>(module, "FlowchartOptions", "What a flowchart shows.");
  bind_helpers(module);
  bind_generators(module);
  // A star import brings in these three names. The helpers with an underscore stay reachable as
  // attributes of the module.
  module.attr("__all__") =
      List<Text>{"FlowchartOptions"_t, "MermaidFlowchartGenerator"_t, "DotFlowchartGenerator"_t};
}

/*
 * Builds the Python extension module of the redundancy analysis: importing it loads the modules it
 * relies on, then registers the report records, the fingerprint class with its text helpers, and
 * the analyzer. The underscored names expose single steps, so that Python can run the
 * normalisation, a fingerprint or the grouping by itself.
 */
#include "analysis/redundancy/analyzer.hpp"
#include "analysis/redundancy/fingerprint.hpp"
#include "support/regex.hpp"

using namespace fernwick;

namespace {

// `_fp` and `_norm` work on the state of their object: with `type2` set, the placeholder a name
// gets depends on the names the same object met before.
void bind_fingerprints(nb::module_& module) {
  bind_class<Fingerprinter>(
      module, "_Fingerprinter",
      "The structural fingerprint of one paragraph, and the count of its leaf statements.")
      .def(Init<bool>(), "type2"_a)
      .def("fingerprint_paragraph", &Fingerprinter::fingerprint_paragraph, "para"_a,
           "The fingerprints of the paragraph's statements, in order.")
      .def("_fp", &Fingerprinter::fingerprint, "stmt"_a, "The fingerprint of one statement.")
      .def("_norm", &Fingerprinter::normalized, "text"_a, "A text as this fingerprint compares it.");
  // `normalize_text` takes its map by non-const reference, so the lambda's own parameter gives
  // that reference a named object to bind to.
  module.def(
      "_normalize_text",
      [](const Any& text, bool type2, Dict id_map) { return normalize_text(text, type2, id_map); }, "text"_a,
      "type2"_a, "id_map"_a,
      "The text as written, or with each name outside quotes replaced by its placeholder in `id_map`.");
  module.def("_selector_text", &selector_text, "selector"_a, "An EVALUATE selector as one text.");
  module.def("_subject_text", &subject_text, "subject"_a, "An EVALUATE subject as one text.");
  // What the normalisation scans for, by hand.
  module.attr("_QUOTED_TEXT_RE") = imported("re", "compile")(Text("'[^']*'|\"[^\"]*\""));
  // A token starts with a letter and runs on through letters, digits and hyphens: WS-TOTAL-1 is
  // one token, while 100-MAIN yields only MAIN.
  module.attr("_IDENTIFIER_TOKEN_RE") = imported("re", "compile")(Text("[A-Za-z][A-Za-z0-9-]*"));
}

}  // namespace

NB_MODULE(fernwick_analysis_redundancy, module) {
  module.doc() = "Procedures that never run, data items that nothing names, and paragraphs that copy others.";
  // These come before the bindings, since nanobind converts a type of another extension module
  // only once that module has registered it.
  import_modules({"fernwick.models.program", "fernwick.models.statements.control",
                  "fernwick.analysis.program_flow.condition_text", "fernwick.analysis.dead_code",
                  "fernwick.analysis.unused_variables"});
  // The records go in ahead of the analyzer, so that nanobind can write the Python name of the
  // report in the signature of `analyze`.
  bind_redundancy_records(module);
  bind_fingerprints(module);
  using Analyzer = RedundancyAnalyzer;
  // The default of 3 belongs to `analyze` alone; `_find_clone_groups` must be given its minimum.
  // Statements inside an IF count but the IF does not, so a paragraph of one IF around two MOVEs
  // has two leaf statements and stays out of the groups by default.
  bind_class<Analyzer>(module, "RedundancyAnalyzer",
                       "Reports the dead procedures, the unused data items and the cloned paragraphs of a "
                       "program.")
      .def(Init<>())
      .def("analyze", &Analyzer::analyze, "ast"_a, nb::kw_only(), "min_clone_statements"_a = 3,
           "The program's `RedundancyReport`. Clone groups have at least two paragraphs, each of at least "
           "`min_clone_statements` leaf statements.")
      .def("_collect_paragraphs", &Analyzer::collect_paragraphs, "proc_division"_a,
           "The paragraphs of the sections, then those outside any section.")
      .def("_find_clone_groups", &Analyzer::find_clone_groups, "proc_division"_a, "min_clone_statements"_a,
           "The clone groups as written, then those alike but for their names.")
      .def("_group_by_fingerprint", &Analyzer::group_by_fingerprint, "paragraphs"_a, nb::kw_only(), "type2"_a,
           "One group for each fingerprint of the named paragraphs that have leaf statements.");
  // Taken from the module that builds it, so that both modules offer the same set of words.
  module.attr("_NON_IDENTIFIER_WORDS") =
      imported("fernwick.analysis.unused_variables", "_NON_IDENTIFIER_WORDS");
}

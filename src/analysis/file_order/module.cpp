/*
 * Makes the file-order walk callable from Python as an extension module. Loading the module
 * imports the modules of the program model, then binds the violation kinds and the records, then
 * the analyzer. A call to `analyze` runs a walk over one program and packs what it found into a
 * report; the analyzer itself holds no state between calls.
 */
#include "analysis/file_order/walk.hpp"
#include "support/bind.hpp"

namespace fernwick {
namespace {

struct FileOrderAnalyzer {
  Ref<FileOrderReport> analyze(const Ref<CobolProgram>& program) const {
    // Made anew for each call, as the walk gathers its state while it runs.
    FileOrderWalk walk;
    const List<FileOrderViolation> violations = walk.run(*program);
    // `complete` is asked only after `run` has returned, so it speaks of this program's walk.
    return make<FileOrderReport>({List<FileOrderViolation>::of(violations), walk.complete()});
  }
};

void bind_records(nb::module_& module) {
  nb::enum_<IOViolationKind> kinds(module, "IOViolationKind", "A rule of the order in which files are used.");
  // Names and enumerators are paired by place alone, counting from 1: the second name gets the
  // value 2. Both must keep the same order.
  for (int value = 1; const char* name : violation_kind_names)
    kinds.value(name, static_cast<IOViolationKind>(value++));

  bind_record<FileOrderViolation>(module, "FileOrderViolation", "One broken rule of file order, and where.");
  bind_record<FileOrderReport>(module, "FileOrderReport", "The broken rules of file order of one program.")
      .def_prop_ro("has_violations", &FileOrderReport::has_violations, "Whether any rule is broken.");

  Dict verbs;
  using enum IOViolationKind;
  for (const auto& [verb, kind] :
       {std::pair{"READ"_t, ReadBeforeOpen}, std::pair{"WRITE"_t, WriteBeforeOpen},
        std::pair{"REWRITE"_t, RewriteBeforeOpen}, std::pair{"DELETE"_t, DeleteBeforeOpen},
        std::pair{"START"_t, StartBeforeOpen}}) {
    // The cast needs the enum bound above; before that there is no Python type for `kind`.
    verbs.set(verb, nb::cast(kind));
  }
  module.attr("_OP_TO_VIOLATION") = verbs;
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_analysis_file_order, module) {
  module.doc() = "Whether a program opens each file before it uses it, and closes it once.";
  import_modules({"fernwick.models.node_core", "fernwick.models.program", "fernwick.models.data_items",
                  "fernwick.models.sql_statements", "fernwick.models.statements.io",
                  "fernwick.models.statements.control", "fernwick.models.statements.misc",
                  "fernwick.models.statements.data", "fernwick.models.statements.call",
                  "fernwick.parsers.statements.ibm_exec_statements"});
  bind_records(module);
  bind_class<FileOrderAnalyzer>(module, "FileOrderAnalyzer",
                                "Walks a PROCEDURE division in approximate execution order and reports files "
                                "used before OPEN, opened or closed twice, closed unopened or left open.")
      .def(Init<>())
      .def("analyze", &FileOrderAnalyzer::analyze, "ast"_a,
           "Check the order of the program's file operations.");
  // A star import takes these four names and leaves out `_OP_TO_VIOLATION`, which stays reachable
  // as an attribute.
  module.attr("__all__") =
      List<Text>{"FileOrderAnalyzer"_t, "FileOrderReport"_t, "FileOrderViolation"_t, "IOViolationKind"_t};
}

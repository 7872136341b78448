#include "parsers/divisions/verb_catalog.hpp"

namespace fernwick {
namespace {

// The order in which the parsers are asked; a new one joins the system here. Those that decide on more than
// their first word come first, so that XML GENERATE is never taken for the report writer's GENERATE.
// clang-format off
constexpr std::string_view verbs[] = {
    "ExecSql", "ExecCics", "ExecIms", "XmlJson", "If", "Perform", "Evaluate", "Display", "Move", "Call",
    "Stop", "Entry", "Invoke", "Go", "Exit", "Continue", "Eject", "Goback", "Accept", "Read", "Open", "Close",
    "Rewrite", "Delete", "Start", "Write", "Unlock", "Initialize", "Set", "String", "Unstring", "Inspect",
    "Search", "Sort", "Merge", "Release", "Return", "Compute", "Add", "Subtract", "Multiply", "Divide",
    "Alter", "Cancel", "Generate", "Use", "Allocate", "Free", "Commit", "Rollback"};
// clang-format on

nb::handle parser_classes() {
  static const nb::handle classes = keep_forever([] {
    nb::list found;
    for (const std::string_view verb : verbs)
      found.append(imported("fernwick.parsers.statements", concat(verb, "StatementParser").c_str()));
    return found;
  }());
  return classes;
}

}  // namespace

Ref<StatementParserRegistry> create_statement_registry() {
  auto registry = make<StatementParserRegistry>();
  for (nb::handle parser_class : parser_classes()) registry->add(parser_class());
  return registry;
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_divisions_verb_catalog, module) {
  module.doc() = "The statement parsers, in the order in which they are asked.";
  import_modules({"fernwick.core.registry"});
  parser_classes();
  module.def("create_statement_registry", &create_statement_registry,
             "A new registry with a new instance of every statement parser.");
}

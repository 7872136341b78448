/*
 * Exposes to Python a stateless factory whose `create` calls the given node class with the
 * location as its sole argument, so an error raised by that constructor reaches the caller.
 */
#include "support/bind.hpp"

using namespace fernwick;

namespace {

struct ASTFactory {};

}  // namespace

NB_MODULE(fernwick_core_ast_factory, module) {
  module.doc() = "Builds nodes for parsers that are written in Python.";

  bind_class<ASTFactory>(module, "ASTFactory", "Builds nodes whose constructor takes a location alone.")
      .def(
          "create",
          [](const ASTFactory&, nb::type_object node_class, const Any& location) -> Any {
            return node_class(location);
          },
          "node_class"_a, "location"_a, "A new node of that class.");
  module.def("get_factory", [] { return make<ASTFactory>(); }, "The node factory.");
}

/*
 * Assembles the Python module from one bind function per part; `__all__` leaves out helpers such
 * as `_tree_census`.
 */
#include "models/node_core/validation.hpp"
#include "models/node_core/walk.hpp"

using namespace fernwick;

NB_MODULE(fernwick_models_node_core, module) {
  module.doc() = "The base of every program tree: locations, nodes and validation.";
  bind_location(module);
  bind_walks(module);
  bind_node(module);
  bind_frozen_trees(module);
  bind_validation(module);
  module.attr("__all__") =
      List<Text>{"SourceLocation"_t, "ASTNode"_t, "ValidationResult"_t, "ASTValidator"_t};
}

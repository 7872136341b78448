/*
 * Checks a tree for nodes without a type or a location and gathers the messages in one
 * `ValidationResult`. `validate` makes the result, and each step down the tree goes back through
 * the Python method `_validate_node`, so an override sees every node that the recursion reaches.
 */
#include "models/node_core/validation.hpp"

#include "support/bind.hpp"
#include "support/guard.hpp"

namespace fernwick {
namespace {

// The validator has no state, so its operations take any `self`: a subclass need not call a constructor.
struct ASTValidator {};

// Nests one call for each level of the tree, hence the guard before any work. The same `result`
// goes all the way down, so a node's messages precede those of its children.
void validate_node(nb::handle self, const Any& node, const Ref<ValidationResult>& result) {
  const DepthGuard guard;
  const auto report = [&](std::string_view problem) {
    const auto identity = reinterpret_cast<std::uintptr_t>(node.get().ptr());
    result->errors.append(Text(concat(problem, class_name(node.get()), '@', identity)));
  };
  // A type that is present but falsy, such as None, is reported too, whereas a location only has
  // to exist: None passes.
  if (!truthy(attribute_of(node, "node_type"_t).get())) report("Node missing node_type: ");
  if (!has_attribute(node, "location"_t)) report("Node missing location: ");
  for (nb::handle child : nb::object(node.get().attr("children")))
    call_method(self, "_validate_node"_t, child, result);
}

Ref<ValidationResult> validate(nb::handle self, const Any& node) {
  auto result = make<ValidationResult>();
  call_method(self, "_validate_node"_t, node, result);
  return result;
}

}  // namespace

void bind_validation(nb::module_& module) {
  bind_class<ValidationResult>(module, "ValidationResult", "The errors and warnings of a validation.")
      .def(Init<>())
      .def_prop_ro("is_valid", &ValidationResult::is_valid,
                   "Whether there is no error. Warnings do not count.")
      .def(
          "add_error", [](ValidationResult& self, const Any& message) { self.errors.append(message); },
          "message"_a, "Record an error.")
      .def(
          "add_warning", [](ValidationResult& self, const Any& message) { self.warnings.append(message); },
          "message"_a, "Record a warning.")
      .def("to_dict", &ValidationResult::to_dict, "The verdict and the messages as a map.")
      .def("__repr__", [](const ValidationResult& self) {
        return Text(concat("ValidationResult(errors=", repr_of(self.errors),
                           ", warnings=", repr_of(self.warnings), ')'));
      });

  // The default `_validate_node` is what descends, so an override that neither calls it nor loops
  // over the children itself ends the check at that node.
  bind_class<ASTValidator>(module, "ASTValidator",
                           "Checks every node of a tree. Override `_validate_node` to add checks.")
      .def(Init<>())
      .def("validate", &validate, "node"_a, "Check the node and everything below it.")
      .def("_validate_node", &validate_node, "node"_a, "result"_a, "Check one node, then its children.");
}

}  // namespace fernwick

/*
 * Exposes the nodes of CALL, INVOKE, ENTRY and CANCEL to Python. Setters for a plain name come
 * from `operand_setter`, which also lists the name among the operands, while those that take a
 * second argument are methods of the structs.
 */
#include "models/statements/call.hpp"

#include "models/statements/binding.hpp"

using namespace fernwick;

NB_MODULE(fernwick_models_statements_call, module) {
  module.doc() = "The nodes of the statements that pass control between programs.";
  // Loads the module that binds `CobolStatement`, which nanobind has to know before the classes
  // below can derive from it.
  import_modules({"fernwick.models.statements.base"});

  bind_record<CallParameter>(module, "CallParameter", "One USING argument and how it is passed.");

  using Call = CallStatement;
  // With the defaults, a program name given alone counts as a static call, and an argument without
  // a mode is stored as "REFERENCE".
  bind_statement<Call>(module, "CallStatement", "A CALL statement.")
      .def("set_called_program", &Call::set_called_program, "name"_a, "is_dynamic"_a = false,
           "The program, or the data item that names it.")
      .def("add_using_parameter", &Call::add_using_parameter, "name"_a, "mode"_a = "REFERENCE",
           "Append a USING argument.")
      .def("set_returning_parameter", operand_setter(&Call::returning_parameter), "name"_a,
           "The RETURNING item.")
      .def("set_giving_parameter", operand_setter(&Call::giving_parameter), "name"_a, "The GIVING item.")
      .def("set_possible_values", field_setter(&Call::possible_values), "values"_a,
           "The programs that a dynamic call may reach.");

  using Invoke = InvokeStatement;
  // A method name given without `is_literal` is taken to be a data item.
  bind_statement<Invoke>(module, "InvokeStatement", "An INVOKE statement.")
      .def("set_object_name", operand_setter(&Invoke::object_name), "name"_a, "The object or class.")
      .def("set_method_name", &Invoke::set_method_name, "name"_a, "is_literal"_a = false,
           "The method, or the data item that names it.")
      .def("add_using_parameter", &Invoke::add_using_parameter, "name"_a, "mode"_a = "REFERENCE",
           "Append a USING argument.")
      .def("set_returning_target", operand_setter(&Invoke::returning_target), "name"_a,
           "The RETURNING item.");

  // ENTRY and CANCEL get no setters here, just the constructor from a location, so their names are
  // not put among the operands by this binding.
  bind_statement<EntryStatement>(module, "EntryStatement",
                                 "An ENTRY statement: another way into the program.");
  bind_statement<CancelStatement>(module, "CancelStatement", "A CANCEL statement.");
}

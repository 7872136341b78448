/*
 * Builds up the nodes for the data statements one setter call at a time and exposes them to Python
 * through nanobind. A clause adder writes twice: the whole clause goes as a map into the node's
 * own list, and the parts that count as operands also go to add_operand. Simple fields are bound
 * with generated setters, where operand_setter and operand_appender mark the operands and
 * field_setter the plain values. The module block imports the base module first and then binds
 * each class with its methods.
 */
#include "models/statements/data.hpp"

#include "models/statements/binding.hpp"

namespace fernwick {

// Only the value becomes an operand. The category is a word of the phrase and stays in the map.
void InitializeStatement::add_replacing_clause(const Text& category, const Text& value) {
  replacing_clauses.append({{"category"_t, category}, {"value"_t, value}});
  add_operand(value);
}

// The map keeps all five keys even when the optional parts are none, so a reader can look up
// "before" without testing for the key. The for_type is left out of the operands, as it says how
// to count and names no item.
void InspectStatement::add_tallying_clause(const Text& counter, const Text& for_type, const OptText& value,
                                           const OptText& before, const OptText& after) {
  tallying_clauses.append({{"counter"_t, counter},
                           {"for_type"_t, for_type},
                           {"value"_t, value},
                           {"before"_t, before},
                           {"after"_t, after}});
  // The counter is wrapped in OptText because a braced list needs one element type. The order here
  // is the order of the operands: counter, value, before, after. Parts that are none are passed on
  // as well, without a test at this point.
  for (const OptText& operand : {OptText(counter), value, before, after}) add_operand(operand);
}

// Works like add_tallying_clause, with two required texts: from and to are both operands, while
// replace_type is kept in the map alone.
void InspectStatement::add_replacing_clause(const Text& replace_type, const Text& from, const Text& to,
                                            const OptText& before, const OptText& after) {
  replacing_clauses.append({{"replace_type"_t, replace_type},
                            {"from_value"_t, from},
                            {"to_value"_t, to},
                            {"before"_t, before},
                            {"after"_t, after}});
  for (const OptText& operand : {OptText(from), OptText(to), before, after}) add_operand(operand);
}

// Each call replaces the pair through set_operand, where the clause adders append; a statement
// holds one CONVERTING pair.
void InspectStatement::set_converting(const Text& from, const Text& to) {
  set_operand(converting_from, from);
  set_operand(converting_to, to);
}

// Only the receiving item is added to the operands. The delimiter_in and count_in items can be
// found in the map alone, so code that needs every receiving field has to read into_targets too.
void UnstringStatement::add_into_target(const Text& name, const OptText& delimiter_in,
                                        const OptText& count_in) {
  into_targets.append({{"name"_t, name}, {"delimiter_in"_t, delimiter_in}, {"count_in"_t, count_in}});
  add_operand(name);
}

namespace {

// STRING and UNSTRING.
template <class T>
nb::class_<T, CobolStatement> bind_delimited(nb::module_& module, const char* name, const char* doc) {
  // The clause setters are bound here once for both classes. T must have on_overflow,
  // not_on_overflow, delimiters and pointer_variable, and the class object is returned so that the
  // caller can chain its own methods. A delimiter goes to its list without becoming an operand.
  auto type = bind_statement<T>(module, name, doc);
  def_clause(type, "set_on_overflow_clause", &T::on_overflow);
  def_clause(type, "set_not_on_overflow_clause", &T::not_on_overflow);
  return type
      .def(
          "add_delimiter", [](T& self, const Text& delimiter) { self.delimiters.append(delimiter); },
          "delimiter"_a, "Append a delimiter.")
      .def("set_pointer_variable", field_setter(&T::pointer_variable), "name"_a, "The POINTER item.");
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_models_statements_data, module) {
  module.doc() = "The nodes of the statements that move, show and reshape data.";
  // nanobind can bind a derived class only when its C++ base is already registered, so this import
  // has to stay ahead of the first bind call.
  import_modules({"fernwick.models.statements.base"});
  const nb::none none;

  bind_statement<MoveStatement>(module, "MoveStatement", "A MOVE statement.")
      .def("set_source", operand_setter(&MoveStatement::source), "source"_a,
           "The sending operand, as written.")
      .def("add_target", operand_appender(&MoveStatement::targets), "name"_a, "Append a receiving item.");

  using Display = DisplayStatement;
  bind_statement<Display>(module, "DisplayStatement", "A DISPLAY statement.")
      .def("add_display_item", operand_appender(&Display::display_items), "text"_a,
           "Append something to show.")
      .def("set_output_device", field_setter(&Display::output_device), "text"_a, "The UPON device.")
      .def("set_no_advancing", field_setter(&Display::no_advancing), "no_advancing"_a = true, "NO ADVANCING.")
      .def("set_position", &Display::set_position, "line"_a = none, "column"_a = none, "AT LINE and COLUMN.");

  bind_statement<InitializeStatement>(module, "InitializeStatement", "An INITIALIZE statement.")
      .def("add_target", operand_appender(&InitializeStatement::targets), "name"_a, "Append an item.")
      .def("add_replacing_clause", &InitializeStatement::add_replacing_clause, "category"_a, "value"_a,
           "Append a REPLACING phrase.");

  using Inspect = InspectStatement;
  // The Python arguments are called from_value and to_value because "from" is a reserved word in
  // Python and could not be passed by keyword.
  bind_statement<Inspect>(module, "InspectStatement", "An INSPECT statement.")
      .def("set_target", operand_setter(&Inspect::target), "name"_a, "The item that is inspected.")
      .def("set_inspect_type", field_setter(&Inspect::inspect_type), "inspect_type"_a,
           "What the statement does.")
      .def("add_tallying_clause", &Inspect::add_tallying_clause, "counter"_a, "for_type"_a, "value"_a = none,
           "before"_a = none, "after"_a = none, "Append a counting phrase.")
      .def("add_replacing_clause", &Inspect::add_replacing_clause, "replace_type"_a, "from_value"_a,
           "to_value"_a, "before"_a = none, "after"_a = none, "Append a replacing phrase.")
      .def("set_converting", &Inspect::set_converting, "from_value"_a, "to_value"_a, "The CONVERTING pair.");

  // The receiving item uses field_setter, not operand_setter, which keeps it out of the operands.
  bind_delimited<StringStatement>(module, "StringStatement",
                                  "A STRING statement. Its operands are the sending items.")
      .def("set_into_target", field_setter(&StringStatement::into_target), "name"_a, "The receiving item.");

  using Unstring = UnstringStatement;
  bind_delimited<Unstring>(module, "UnstringStatement", "An UNSTRING statement.")
      .def("set_source", operand_setter(&Unstring::source), "name"_a, "The item that is taken apart.")
      .def("add_into_target", &Unstring::add_into_target, "name"_a, "delimiter_in"_a = none,
           "count_in"_a = none, "Append a receiving item.")
      .def("set_tallying_variable", field_setter(&Unstring::tallying_variable), "name"_a,
           "The TALLYING item.");

  // The method set_value is bound directly because it changes two fields in one call, which a
  // generated setter for one field cannot do.
  bind_statement<SetStatement>(module, "SetStatement", "A SET statement.")
      .def("add_target", operand_appender(&SetStatement::targets), "name"_a, "Append a receiving item.")
      .def("set_set_type", field_setter(&SetStatement::set_type), "set_type"_a, "The form of the statement.")
      .def("set_value", &SetStatement::set_value, "value"_a, "is_address_of"_a = false,
           "The value or the step.");

  using Markup = XmlJsonStatement;
  // This class has no fixed statement type, so it is bound with bind_class and an explicit
  // constructor that takes both words and the location.
  bind_class<Markup, CobolStatement>(module, "XmlJsonStatement",
                                     "An XML or JSON GENERATE or PARSE statement.")
      .def(Init<Text, Text, Location>(), "verb"_a, "action"_a, "location"_a)
      .def("set_primary_operand", operand_setter(&Markup::primary_operand), "text"_a,
           "The item right after the action.")
      .def("set_from_item", operand_setter(&Markup::from_item), "text"_a, "The FROM item of GENERATE.")
      .def("set_clause_text", field_setter(&Markup::clause_text), "text"_a, "The rest of the statement.");
}

/*
 * Builds the parse errors that Python sees, and lets C++ create, recognise and place them.
 * `make_parse_error` calls the Python class, whose `__init__` runs `initialize` to store message,
 * line, column and location. An error made without a place can get one later through `locate`.
 * `describe` and `represent` read the attributes afresh, so their text follows such a change.
 */
#include "core/exceptions.hpp"

#include "support/exception.hpp"

namespace fernwick {
namespace {

nb::handle parse_error_class() {
  // Looked up on first use and then kept, so later checks compare against the same class without
  // another import.
  static const nb::handle type = keep_forever(imported("fernwick.core.exceptions", "ParseError"));
  return type;
}

void initialize(nb::handle self, const nb::tuple& arguments, const Any& message, const Any& line,
                const Any& column, const Any& location) {
  set_exception_state(self, arguments,
                      {{"message"_t, message},
                       {"line_number"_t, line.is_none() ? attribute_of(location, "line"_t) : line},
                       {"column"_t, column.is_none() ? attribute_of(location, "column"_t) : column},
                       {"location"_t, location}});
}

Text describe(nb::handle self) {
  const Text message = str_of(attribute_of(self, "message"_t));
  const Any line = attribute_of(self, "line_number"_t), column = attribute_of(self, "column"_t);
  if (line.is_none()) return message;
  return Text(concat(message, " (line ", str_of(line),
                     column.is_none() ? "" : concat(", column ", str_of(column)), ')'));
}

Text represent(nb::handle self) {
  const Any line = attribute_of(self, "line_number"_t), column = attribute_of(self, "column"_t);
  return Text(concat(class_name(self), '(', repr_of(attribute_of(self, "message"_t)),
                     ", line_number=", repr_of(line), ", column=", repr_of(column), ')'));
}

}  // namespace

nb::object make_parse_error(std::string_view message, const Any& location) {
  return parse_error_class()(Text(message), "location"_a = location);
}

bool is_parse_error(const nb::python_error& error) { return error.matches(parse_error_class()); }

void locate(const Any& error, const Location& at) {
  if (!at || !nb::isinstance(error.get(), parse_error_class())) return;
  // Either one counts as a place, so an error raised with a line alone keeps it and gains no
  // column here.
  if (!attribute_of(error, "location"_t).is_none() || !attribute_of(error, "line_number"_t).is_none()) return;
  nb::setattr(error.get(), "line_number", nb::int_(at.line()));
  nb::setattr(error.get(), "column", nb::int_(at.column()));
  nb::setattr(error.get(), "location", at.to_python());
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_core_exceptions, module) {
  module.doc() = "What goes wrong while tokens are parsed.";

  // Made before the others, which take its type as their base and so inherit `__str__` and
  // `__repr__`.
  ExceptionClass error(
      module, "ParseError", PyExc_Exception,
      "Source text that cannot be parsed. Has `message`, `line_number`, `column` and `location`.");
  error
      .attributes({{"message", "str"},
                   {"line_number", "int | None"},
                   {"column", "int | None"},
                   {"location", "fernwick.models.node_core.SourceLocation | None"}})
      .def("__str__", &describe)
      .def("__repr__", &represent)
      .def(
          "__init__",
          [](nb::handle self, const Any& message, const Any& line, const Any& column, const Any& location) {
            initialize(self, nb::make_tuple(message), message, line, column, location);
          },
          "message"_a, "line_number"_a = nb::none(), "column"_a = nb::none(), "location"_a = nb::none(),
          nb::sig("def __init__(self, message: str, line_number: int | None = None, column: int | None = "
                  "None, location: fernwick.models.node_core.SourceLocation | None = None) -> None"));

  ExceptionClass(module, "TokenMismatch", error.type(),
                 "The next token is not the `expected` one but `actual`.")
      .attributes({{"expected", "str"}, {"actual", "str"}})
      .def(
          "__init__",
          [](nb::handle self, const Any& expected, const Any& actual, const Any& location) {
            set_exception_state(self, nb::tuple(), {{"expected"_t, expected}, {"actual"_t, actual}});
            // The arguments are the two values this constructor takes, not the message built from
            // them; `MOVE` and `ADD` give `Expected 'MOVE', found 'ADD'`.
            initialize(self, nb::make_tuple(expected, actual),
                       Text(concat("Expected '", str_of(expected), "', found '", str_of(actual), "'")), {},
                       {}, location);
          },
          "expected"_a, "actual"_a, "location"_a = nb::none(),
          nb::sig("def __init__(self, expected: str, actual: str, location: "
                  "fernwick.models.node_core.SourceLocation | None = None) -> None"));

  ExceptionClass(module, "UnexpectedEndOfInput", error.type(), "The tokens ran out.")
      .def(
          "__init__",
          [](nb::handle self, const OptText& message) {
            // The default text is stored as the message only; the arguments stay empty, as the
            // caller gave none.
            initialize(self, message.is_none() ? nb::tuple() : nb::make_tuple(message),
                       message.or_else("Unexpected end of input"_t), {}, {}, {});
          },
          "message"_a = nb::none());
}

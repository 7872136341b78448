/*
 * Passes errors between Python and C++: a helper that fails leaves the error set in the
 * interpreter, then throws `nb::python_error`, which takes it from there.
 */
#include "support/python.hpp"

#include "support/text.hpp"

namespace fernwick {

void throw_error(nb::handle type, std::string_view message) {
  PyErr_SetObject(type.ptr(), Text(message).ptr());
  throw nb::python_error();
}

void throw_exception(nb::handle exception) {
  if (!PyExceptionInstance_Check(exception.ptr())) throw_wrong_type("an exception", exception);
  PyErr_SetObject(exception.type().ptr(), exception.ptr());
  throw nb::python_error();
}

void throw_wrong_type(std::string_view expected, nb::handle found) {
  // Readiness is asked only of nanobind instances, since other objects have no such state.
  const bool unbuilt = nb::inst_check(found) && !nb::inst_ready(found);
  throw_error(PyExc_TypeError, concat("expected ", expected, ", got ", class_name(found),
                                      unbuilt ? " whose base constructor was never called" : ""));
}

std::string type_name_of(nb::handle type) { return nb::cast<std::string>(type.attr("__name__")); }

nb::object imported(const char* module, const char* name) { return nb::module_::import_(module).attr(name); }

void import_modules(std::initializer_list<const char*> modules) {
  for (const char* module : modules) nb::module_::import_(module);
}

std::optional<nb::object> next_item(nb::handle iterator) {
  if (PyObject* item = PyIter_Next(iterator.ptr())) return nb::steal(item);
  // A null item means either the end or a failure in the iterator; only a set error tells them
  // apart.
  if (PyErr_Occurred()) throw nb::python_error();
  return std::nullopt;
}

bool truthy(nb::handle value) {
  // A null handle never reaches Python. A negative result means that the truth test itself raised,
  // as a `__bool__` can.
  const int result = value.is_valid() ? PyObject_IsTrue(value.ptr()) : 0;
  if (result < 0) throw nb::python_error();
  return result != 0;
}

}  // namespace fernwick

#pragma once

#include "models/statements/base.hpp"
#include "support/bind.hpp"

// What the modules of statement nodes share when they bind their classes.
namespace fernwick {

/// Binds a statement class whose constructor takes the location alone.
template <class T, class Base = CobolStatement>
nb::class_<T, Base> bind_statement(nb::handle module, const char* name, const char* doc) {
  return bind_class<T, Base>(module, name, doc).def(Init<Location>(), "location"_a);
}

/// A method that stores a name and lists it among the operands.
template <class T>
auto operand_setter(OptText T::* member) {
  return [member](T& self, const OptText& name) { self.set_operand(self.*member, name); };
}

/// A method that appends a name to a list and to the operands.
template <class T>
auto operand_appender(List<Text> T::* member) {
  return [member](T& self, const Text& name) { self.append_operand(self.*member, name); };
}

/// A method that stores a keyword in upper case.
template <class T>
auto keyword_setter(OptText T::* member) {
  return [member](T& self, const Text& keyword) { self.*member = keyword.upper(); };
}

/// Binds a method that stores a clause body and attaches its statements.
template <class Class, class Owner>
void def_clause(Class& type, const char* method, OptNodes Owner::* member) {
  type.def(
      method,
      [member](typename Class::Type& self, const OptNodes& statements) {
        self.set_clause(self.*member, statements);
      },
      "statements"_a, "Store the clause's statements and attach them as children.");
}

}  // namespace fernwick

#pragma once

#include "support/containers.hpp"

namespace fernwick {

/// A Python exception class whose methods are written in C++ and take `self` as a handle.
///
/// An instance survives pickling when `args` holds positional arguments that `__init__` accepts and
/// everything else is an attribute, which is what `set_exception_state` sees to.
class ExceptionClass {
 public:
  ExceptionClass(nb::module_& module, const char* name, nb::handle base, const char* doc)
      : type_(imported("builtins", "type")(
            name, nb::make_tuple(base),
            Dict{{"__doc__"_t, Text(doc)}, {"__module__"_t, nb::object(module.attr("__name__"))}})) {
    module.attr(name) = type_;
  }

  template <class Function, class... Extra>
  ExceptionClass& def(const char* name, Function&& function, const Extra&... extra) {
    type_.attr(name) = nb::cpp_function(std::forward<Function>(function), nb::is_method(), extra...);
    return *this;
  }

  /// Tells type checkers the attributes that each instance sets, as Python annotations.
  ExceptionClass& attributes(std::initializer_list<std::pair<const char*, const char*>> annotations) {
    Dict map;
    for (const auto& [name, type] : annotations) map.set(Text(name), Text(type));
    type_.attr("__annotations__") = map.to_python();
    return *this;
  }

  nb::handle type() const { return type_; }

 private:
  nb::object type_;
};

inline void set_exception_state(nb::handle self, const nb::tuple& arguments, const Dict& attributes) {
  self.attr("args") = arguments;
  for (const auto& [name, value] : attributes.entries()) nb::setattr(self, name.get(), value.get());
}

}  // namespace fernwick

#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>

#include <concepts>
#include <optional>
#include <string_view>
#include <utility>

namespace fernwick {

namespace nb = nanobind;
using namespace nb::literals;

/// Raises an exception of a Python class, such as `PyExc_ValueError`.
[[noreturn]] void throw_error(nb::handle type, std::string_view message);
/// Raises this very exception object.
[[noreturn]] void throw_exception(nb::handle exception);
[[noreturn]] void throw_wrong_type(std::string_view expected, nb::handle found);

/// `from module import name`.
nb::object imported(const char* module, const char* name);
/// Loads the modules whose classes a module derives from or builds.
void import_modules(std::initializer_list<const char*> modules);

/// For a `static` that caches an object: it is never released, so nothing runs after the interpreter ends.
inline nb::handle keep_forever(nb::object object) { return object.release(); }

/// Whether the value is an `int` itself, not a `bool` or another subclass.
inline bool is_exact_int(nb::handle value) { return PyLong_CheckExact(value.ptr()); }

/// Python's truth test; a null handle is false.
bool truthy(nb::handle value);

/// The next item of a Python iterator, or nothing at its end.
std::optional<nb::object> next_item(nb::handle iterator);

/// The base of the typed handles (`Text`, `Ref`, `List`, `Dict`, `Any`): one owning pointer, maybe null.
///
/// Each of them offers `accepts(handle)`, `adopt(handle)`, which trusts that test, `to_python()` and
/// `python_name`; that is all it takes to be an argument, a result or a field.
class Handle {
 public:
  static constexpr bool allows_none = false;

  PyObject* ptr() const { return object_.ptr(); }
  bool is_none() const { return !object_.is_valid(); }
  nb::object to_python() const { return is_none() ? nb::none() : object_; }

 protected:
  Handle() = default;
  explicit Handle(nb::object object) : object_(std::move(object)) {}

  // Mutable because containers and locations are made on first use.
  mutable nb::object object_;
};

template <class T>
concept TypedHandle = std::derived_from<T, Handle>;

/// A handle that Python sees as `H | None`.
template <TypedHandle H>
struct Maybe : H {
  static constexpr bool allows_none = true;
  static constexpr auto python_name = H::python_name + nb::detail::const_name(" | None");

  using Present = H;
  using H::H;
  Maybe() = default;
  Maybe(H value) : H(std::move(value)) {}

  static bool accepts(nb::handle value) { return value.is_none() || H::accepts(value); }
  static Maybe adopt(nb::handle value) { return value.is_none() ? Maybe() : Maybe(H::adopt(value)); }
};

template <class T>
nb::object to_python(const T& value) {
  if constexpr (TypedHandle<T>) {
    return value.to_python();
  } else if constexpr (std::derived_from<T, nb::handle>) {
    return value.is_valid() ? nb::borrow(value) : nb::none();
  } else {
    return nb::cast(value);
  }
}

class Any;

/// The name of a Python type, for a message: `type_name(nb::type<T>())` of a bound class.
std::string type_name_of(nb::handle type);

/// What Python type a value must have to be read as a `T`, for a message: "int", "str or None".
template <class T>
std::string expected_type() {
  if constexpr (TypedHandle<T>) {
    return std::string(T::expected()) + (T::allows_none && !std::same_as<T, Any> ? " or None" : "");
  } else if constexpr (std::same_as<T, bool>) {
    return "bool";
  } else if constexpr (std::integral<T>) {
    return "int";
  } else if constexpr (std::floating_point<T>) {
    return "float";
  } else if constexpr (requires { nb::type<T>(); }) {
    const nb::handle type = nb::type<T>();
    return type.is_valid() ? type_name_of(type) : "another type";
  } else {
    return "another type";
  }
}

/// The value as a `T`, or `TypeError`.
template <class T>
T from_python(nb::handle value) {
  if constexpr (TypedHandle<T>) {
    if (!T::accepts(value)) throw_wrong_type(T::expected(), value);
    return T::adopt(value);
  } else if constexpr (std::same_as<T, nb::object>) {
    return nb::borrow(value);
  } else {
    T result{};
    if (!nb::try_cast(value, result)) throw_wrong_type(expected_type<T>(), value);
    return result;
  }
}

/// Any Python value, None included.
class Any : public Handle {
 public:
  static constexpr bool allows_none = true;
  static constexpr auto python_name = nb::detail::const_name("typing.Any");

  Any() = default;
  template <class T>
    requires TypedHandle<T> || std::derived_from<T, nb::handle> || std::integral<T>
  Any(const T& value) : Handle(fernwick::to_python(value)) {
    if (object_.is_none()) object_.reset();
  }

  template <class T>
  Any(const std::optional<T>& value) : Any(value ? Any(*value) : Any()) {}

  /// The value, or the None object.
  nb::handle get() const { return is_none() ? nb::handle(Py_None) : nb::handle(object_); }

  static bool accepts(nb::handle) { return true; }
  static Any adopt(nb::handle value) { return value; }
  static std::string_view expected() { return "object"; }
};

}  // namespace fernwick

namespace nanobind::detail {

template <fernwick::TypedHandle H>
struct type_caster<H> {
  NB_TYPE_CASTER(H, H::python_name)

  bool from_python(handle source, uint32_t, cleanup_list*) noexcept {
    if (!H::accepts(source)) return false;
    value = H::adopt(source);
    return true;
  }

  static handle from_cpp(const H& source, rv_policy, cleanup_list*) noexcept {
    try {
      return source.to_python().release();
    } catch (python_error& error) {
      error.restore();
      return {};
    }
  }
};

template <fernwick::TypedHandle H>
  requires H::allows_none
struct has_arg_defaults<H> : std::true_type {};

// nanobind adds "| None" to the signature of such an argument itself.
template <fernwick::TypedHandle H>
  requires requires { typename H::Present; }
struct remove_opt_mono<H> {
  using type = typename H::Present;
};

}  // namespace nanobind::detail

#pragma once

#include <typeinfo>

#include "support/schema.hpp"

namespace fernwick {

/// Where nanobind keeps the C++ struct inside its Python object; `bind_class` checks it.
inline constexpr std::size_t payload_offset = sizeof(PyObject) + 8;

inline void* payload_of(PyObject* object) { return reinterpret_cast<char*>(object) + payload_offset; }

/// The `T` inside a Python object, or null when it is something else or was never constructed.
template <class T>
T* as(nb::handle object) {
  const Schema* schema = schema_of<T>;
  const bool holds =
      object.is_valid() && schema && PyObject_TypeCheck(object.ptr(), schema->type) && nb::inst_ready(object);
  return holds ? static_cast<T*>(payload_of(object.ptr())) : nullptr;
}

template <class T>
T* as(const Handle& object) {
  return as<T>(nb::handle(object.ptr()));
}

/// The `T` inside an object of `T`'s own class, whose fields can then be read directly; null for anything
/// else, a Python subclass included, since it may override what it offers.
template <class T>
T* exactly(nb::handle object) {
  const Schema* schema = schema_of<T>;
  const bool holds =
      object.is_valid() && schema && Py_TYPE(object.ptr()) == schema->type && nb::inst_ready(object);
  return holds ? static_cast<T*>(payload_of(object.ptr())) : nullptr;
}

/// The base of the classes that know their Python object: nodes, and whatever a subclass may override.
class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  nb::handle self() const {
    return reinterpret_cast<const PyObject*>(reinterpret_cast<const char*>(this) - payload_offset);
  }

  /// While it is being freed, finalisers run that must not be handed the object again.
  bool is_dying() const { return Py_REFCNT(self().ptr()) == 0; }

  const Schema& schema() const { return *schema_; }
  void set_schema(const Schema* schema) { schema_ = schema; }

  bool is_subclassed() const { return schema_ && Py_TYPE(self().ptr()) != schema_->type; }
  /// Whether a Python subclass has its own version of the method or property.
  bool overrides(const Text& name) const { return is_subclassed() && subclass_defines(name); }

  /// Reads a field, or an attribute that Python code added, by a constant name (`"name"_t`).
  /// None when there is no such thing, and for a container that has never been used.
  Any attribute(const Text& name) const {
    if (has_python_attributes()) return attribute_of(self(), name);
    const FieldInfo* field = schema_->find(name);
    return field ? read(*field) : Any();
  }

  /// Whether Python code can have given this object attributes beyond its fields.
  bool has_python_attributes() const {
    PyObject* object = self().ptr();
    if (Py_TYPE(object) != schema_->type) return true;
    const Py_ssize_t offset = schema_->type->tp_dictoffset;
    if (offset <= 0) return false;
    PyObject* attributes = *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(object) + offset);
    return attributes && PyDict_GET_SIZE(attributes) > 0;
  }

 private:
  bool subclass_defines(const Text& name) const;
  Any read(const FieldInfo& field) const;

  const Schema* schema_ = nullptr;
};

template <class T>
const T* as(const Object& object) {
  return as<T>(object.self());
}

template <class T>
T* as(Object& object) {
  return as<T>(object.self());
}

namespace detail {
/// Before the override of a Python subclass is handed the value: anything but a node, a class or a value
/// that the collector never sees may be a part of a tree out of its sight, which Python code could then
/// change unseen, so every such tree comes back into its sight.
void before_override(nb::handle value);
}  // namespace detail

/// Calls an operation that Python subclasses may override: directly, unless this object's class does.
template <class Self, class Method, class... Arguments>
auto call_overridable(Self& object, const Text& name, Method method, const Arguments&... arguments) {
  using Result = decltype((object.*method)(arguments...));
  if (!object.overrides(name)) return (object.*method)(arguments...);
  (detail::before_override(fernwick::to_python(arguments)), ...);
  nb::object result = call_method(object.self(), name, arguments...);
  if constexpr (std::same_as<Result, bool>) {
    return truthy(result);
  } else if constexpr (!std::is_void_v<Result>) {
    return from_python<Result>(result);
  }
}

/// An owning pointer to a node or record. Following a null one raises `TypeError`.
template <class T>
class Ref : public Handle {
 public:
  static constexpr auto python_name = nb::detail::const_name<T>();

  Ref() = default;
  Ref(std::nullptr_t) {}
  template <std::derived_from<T> Derived>
  Ref(Ref<Derived> other) : Handle(std::move(other)) {}
  template <std::derived_from<Object> Derived>
    requires std::derived_from<Derived, T>
  Ref(const Derived& object) : Handle(nb::borrow(object.self())) {}

  explicit operator bool() const { return !is_none(); }
  T* get() const { return is_none() ? nullptr : static_cast<T*>(payload_of(ptr())); }
  T* operator->() const { return &**this; }
  T& operator*() const {
    if (is_none()) throw_wrong_type(expected(), nb::none());
    return *static_cast<T*>(payload_of(ptr()));
  }

  friend bool operator==(const Ref& a, const Ref& b) { return a.ptr() == b.ptr(); }

  static bool accepts(nb::handle value) { return as<T>(value) != nullptr; }
  static Ref adopt(nb::handle value) { return steal(nb::borrow(value)); }
  static Ref steal(nb::object value) {
    Ref ref;
    ref.object_ = std::move(value);
    return ref;
  }
  static std::string_view expected() { return schema_of<T> ? schema_of<T>->type->tp_name : "another type"; }
};

template <class T>
using OptRef = Maybe<Ref<T>>;

/// The value as a `Ref<T>`; null when it is something else.
template <class T>
Ref<T> ref_if(const Handle& value) {
  return as<T>(value) ? Ref<T>::adopt(value.ptr()) : nullptr;
}

/// An unconstructed instance of a bound class.
nb::object allocate(const Schema* schema, const std::type_info& type);

template <class T, class... Arguments>
void construct(void* place, Arguments&&... arguments) {
  [[maybe_unused]] T* object = new (place) T(std::forward<Arguments>(arguments)...);
  if constexpr (std::derived_from<T, Object>) object->set_schema(schema_of<T>);
}

/// A new node or record: `make<IfStatement>(location)`.
template <class T, class... Arguments>
Ref<T> make(Arguments&&... arguments) {
  nb::object object = allocate(schema_of<T>, typeid(T));
  construct<T>(payload_of(object.ptr()), std::forward<Arguments>(arguments)...);
  nb::inst_mark_ready(object);
  return Ref<T>::steal(std::move(object));
}

/// A new record from its fields: `make<CallArg>({.name = name, .direction = direction})`.
template <class T>
  requires std::is_aggregate_v<T>
Ref<T> make(std::type_identity_t<T>&& record) {
  return make<T, T>(std::move(record));
}

}  // namespace fernwick

#pragma once

#include <bit>
#include <span>

#include "support/containers.hpp"

// Binding a class to Python from its `fields` table:
//
//   bind_class<Analyzer>(module, "Analyzer", "Doc.").def(Init<>()).def("analyze", ...);
//   bind_record<Finding>(module, "Finding", "Doc.", Mutability::Frozen);
//
// Hand an instance to Python by value or by `Ref`, never by a reference into another object.
namespace fernwick {

enum class Mutability { Mutable, Frozen };

namespace detail {

template <class Value>
constexpr bool is_container = std::same_as<Value, Dict> || requires { typename Value::Iterator; };

template <class Value>
constexpr bool is_traced =
    (TypedHandle<Value> || std::derived_from<Value, nb::object>) && !std::derived_from<Value, Text>;

template <class Value>
nb::object plain_field(const void* address) {
  const Value& value = *static_cast<const Value*>(address);
  if constexpr (requires { value.plain(); }) {
    return value.plain();
  } else if constexpr (is_container<Value>) {
    return value.is_none() ? to_python(Value()) : plain(value);
  } else {
    return plain(to_python(value));
  }
}

std::string refused(std::string_view expected, nb::handle value);

template <class Value>
std::string refusal(nb::handle value) {
  if constexpr (TypedHandle<Value>) {
    if (!Value::accepts(value)) return refused(expected_type<Value>(), value);
    // A list is checked whole here, so that a wrong element is named where it is given.
    if constexpr (requires { typename Value::Item; }) {
      using Item = typename Value::Item;
      if (value.is_none() || std::same_as<Item, Any>) return {};
      for (std::size_t i = 0; i < nb::len(value); ++i) {
        const nb::object item = value[i];
        if (!Item::accepts(item))
          return concat("must be a list of ", expected_type<Item>(), ", but item ", i, " is ",
                        class_name(item).view());
      }
    }
  } else {
    Value result{};
    if (!nb::try_cast(value, result)) return refused(expected_type<Value>(), value);
  }
  return {};
}

template <class Value>
inline constexpr FieldType field_type{
    [](const void* address) { return to_python(*static_cast<const Value*>(address)); },
    [](void* address, nb::handle value) { *static_cast<Value*>(address) = from_python<Value>(value); },
    plain_field<Value>, is_container<Value>, refusal<Value>};

/// A text that lives as long as the process, for a signature.
const char* lasting(std::string text);

/// The struct inside `self`, or `TypeError`.
void* checked_payload(nb::handle self, const Schema& schema);

// Written for the value's type alone, so that all classes share a handful of instantiations.
template <class Value>
void expose(const Schema* schema, const FieldInfo* field) {
  const auto value = [schema, field](nb::handle self) -> Value& {
    return *static_cast<Value*>(field->address_in(checked_payload(self, *schema)));
  };
  const auto get = [value](nb::handle self) -> const Value& { return value(self); };
  auto type = nb::borrow<nb::class_<Object>>(schema->type);
  const char* name = field->name.view().data();
  const auto set = [value](nb::handle self, Value assigned) { value(self) = std::move(assigned); };
  if (const char* python_type = field->options.python_type) {
    const nb::sig getter(lasting(concat("def ", name, "(self, /) -> ", python_type)));
    if (field->options.read_only) {
      type.def_prop_ro(name, get, nb::for_getter(getter));
    } else {
      const nb::sig setter(lasting(concat("def ", name, "(self, value: ", python_type, ", /) -> None")));
      type.def_prop_rw(name, get, set, nb::for_getter(getter), nb::for_setter(setter));
    }
  } else if (field->options.read_only) {
    type.def_prop_ro(name, get);
  } else {
    type.def_prop_rw(name, get, set);
  }
}

template <class T, class Owner, class Value>
void add_field(Schema& schema, Field<Owner, Value> row, Mutability mutability) {
  row.options.read_only |= mutability == Mutability::Frozen;
  // A pointer to a data member is its offset.
  const auto offset = std::bit_cast<std::ptrdiff_t>(static_cast<Value T::*>(row.member));
  const FieldInfo& field =
      schema.add({Text::constant(row.name), offset, &field_type<Value>, row.options}, is_traced<Value>);
  expose<Value>(&schema, &field);
}

template <class T>
const void* table_of() {
  if constexpr (requires { T::fields; }) return &T::fields;
  return nullptr;
}

int traverse(PyObject* self, const Schema& schema, visitproc visit, void* arg);
int clear(PyObject* self, const Schema& schema);
void deallocate(PyObject* self, const Schema& schema);
/// Lets go of a reference that a destructor holds outside its fields: at once, or, where frees nest deep, in
/// the outermost one.
void release_from_destructor(nb::object reference);
Schema* describe(nb::handle type, const Schema* base, destructor deallocator, void (*destroy)(void*));

/// A class whose C++ state holds references that no field shows: it names each to the collector with
/// `visit_references(visit)`, calling `visit(handle)`, and lets go of them all in `clear_references()`.
template <class T>
concept HoldsHiddenReferences = requires(T& object, int (*visit)(nb::handle)) {
  object.visit_references(visit);
  object.clear_references();
};

template <class T>
int traverse_hidden(PyObject* self, visitproc visit, void* arg) {
  if constexpr (HoldsHiddenReferences<T>) {
    if (!nb::inst_ready(self)) return 0;
    return nb::inst_ptr<T>(self)->visit_references(
        [&](nb::handle object) { return object.is_valid() ? visit(object.ptr(), arg) : 0; });
  }
  return 0;
}

template <class T>
void clear_hidden(PyObject* self) {
  if constexpr (HoldsHiddenReferences<T>) {
    if (nb::inst_ready(self)) nb::inst_ptr<T>(self)->clear_references();
  }
}

template <class T, class... Base, class... Extra>
nb::class_<T, Base...> bind(nb::handle scope, const char* name, Mutability mutability,
                            const Extra&... extra) {
  static_assert(alignof(T) <= alignof(void*));
  static const PyType_Slot slots[] = {
      {Py_tp_traverse, reinterpret_cast<void*>(+[](PyObject* self, visitproc visit, void* arg) {
         if (const int failed = traverse_hidden<T>(self, visit, arg)) return failed;
         return traverse(self, *schema_of<T>, visit, arg);
       })},
      {Py_tp_clear, reinterpret_cast<void*>(+[](PyObject* self) {
         clear_hidden<T>(self);
         return clear(self, *schema_of<T>);
       })},
      {0, nullptr}};
  nb::class_<T, Base...> type(scope, name, nb::type_slots(slots), extra...);
  // A module that is imported afresh gets the class it had before.
  if (schema_of<T>) scope.attr(name) = type;

  const Schema* base = nullptr;
  ((base = schema_of<Base>), ...);
  Schema* schema = describe(
      type, base, [](PyObject* self) { deallocate(self, *schema_of<T>); },
      [](void* payload) { static_cast<T*>(payload)->~T(); });
  schema_of<T> = schema;
  if constexpr (requires { T::fields; }) {
    if (((table_of<T>() != table_of<Base>()) && ...)) {
      std::apply([&](auto... rows) { (add_field<T>(*schema, rows, mutability), ...); }, T::fields.rows);
    }
  }
  return type;
}

/// Refuses a base's constructor on an instance of a derived C++ class, which it would leave half built.
void check_constructor(nb::handle self, const std::type_info& type);

/// Gives a watched instance that has no `__dict__` an empty one, in which Python code cannot put anything
/// before every hidden instance is revealed: `object.__setattr__` goes past the class's own setter. False
/// when there is no memory for it.
bool give_watched_dict(PyObject* self);
/// Takes back an empty `__dict__` that nothing else holds.
void drop_watched_dict(PyObject* self);

/// Calls `visit(referent, context)` for each object that the instance's fields and Python attributes hold.
void for_each_field_reference(PyObject* self, void (*visit)(PyObject* referent, void* context),
                              void* context);

void add_record_constructor(const Schema& schema, void (*construct)(void*));
void add_value_semantics(const Schema& schema, Mutability mutability);

}  // namespace detail

/// Binds a class and its fields. Like a Python class, it takes further attributes and weak references.
template <class T, class... Base>
nb::class_<T, Base...> bind_class(nb::handle scope, const char* name, const char* doc) {
  return detail::bind<T, Base...>(scope, name, Mutability::Mutable, doc, nb::dynamic_attr(),
                                  nb::is_weak_referenceable());
}

/// Binds a struct that is its fields: equality, `repr`, copying, pickling, a hash when it is frozen, and
/// its `to_dict` when it has one. The caller supplies a constructor that takes the fields in order.
template <class T>
nb::class_<T> bind_value(nb::handle scope, const char* name, const char* doc, Mutability mutability) {
  auto type = detail::bind<T>(scope, name, mutability, doc);
  detail::add_value_semantics(*schema_of<T>, mutability);
  if constexpr (requires { &T::to_dict; })
    type.def("to_dict", &T::to_dict, "This record as plain values, ready for JSON.");
  return type;
}

/// `bind_value`, with a constructor that takes the fields by position or by name.
template <class T>
nb::class_<T> bind_record(nb::handle scope, const char* name, const char* doc,
                          Mutability mutability = Mutability::Mutable) {
  auto type = bind_value<T>(scope, name, doc, mutability);
  detail::add_record_constructor(*schema_of<T>, [](void* place) { new (place) T(); });
  return type;
}

/// Takes the place of `nb::init` for every class bound here.
template <class... Arguments>
struct Init : nb::def_visitor<Init<Arguments...>> {
  template <class Class, class... Extra>
  static void execute(Class& type, const Extra&... extra) {
    using T = typename Class::Type;
    type.def(
        "__init__",
        [](nb::pointer_and_handle<T> self, Arguments... arguments) {
          detail::check_constructor(self.h, typeid(T));
          construct<T>(self.p, std::forward<Arguments>(arguments)...);
        },
        extra...);
  }
};

/// Where a record holds an instance of the class, or of a class derived from it that is bound afterwards, the
/// record's equality takes it for its compared fields, as it takes a record, and not for its identity.
void compare_by_fields(nb::handle type);

/// Refuses to instantiate the class, and any Python subclass that does not supply these methods.
void make_abstract(nb::handle type, std::initializer_list<const char*> methods);

/// What the bindings ask the instances of a watched class, which may be out of the collector's sight, and
/// then free of the cycles that it would have to find: whether one is so now (`is_hidden`), to come back
/// into its sight before Python code can change it or lay hands on what it holds (`reveal`), and, when one
/// that is hidden is about to be freed, whether it lives on after all (`finalize`, which may give it
/// references: then it does).
struct Watch {
  bool (*is_hidden)(PyObject* self);
  void (*reveal)(PyObject* self);
  void (*finalize)(PyObject* self);
  /// Reveals every hidden instance, before Python code gets what may be a part of one (`before_override`).
  void (*reveal_all)();
};
/// Watches the instances of the class and of every class bound after it that derives from it. Setting an
/// attribute and reading `__dict__` reveal them.
void watch_instances(nb::handle type, Watch watch);
/// Whether the object is a ready instance of a watched class, other than one of a Python subclass.
bool is_watched(PyObject* object);
/// Makes each method and property of the watched classes reveal the instance it is called on before it runs,
/// or, for those that only read, after it has run when what it gives back could let Python code reach what
/// the instance holds. For the methods bound since the last call.
void guard_watched_methods();

/// A method that only stores its argument.
template <class T, class Value>
auto field_setter(Value T::* member) {
  return [member](T& self, Value value) { self.*member = std::move(value); };
}

/// An immutable Python set of texts, for a module's constant tables.
nb::object frozenset_of(const auto& texts) {
  List<Text> items;
  for (const auto& text : texts) items.append(Text(std::string_view(text)));
  return nb::frozenset(items.to_python());
}

}  // namespace fernwick

namespace fernwick {

/// An enumeration whose members are texts: equal to their text, and shown and written as it. The n-th
/// member is named `members[n]`, and stands for the value `n` of `Enum` and the text `texts[n]`.
template <class Enum>
nb::enum_<Enum> bind_text_enum(nb::handle scope, const char* name, const char* doc,
                               std::span<const char* const> members, std::span<const char* const> texts) {
  nb::enum_<Enum> type(scope, name, nb::is_str(), doc);
  for (std::size_t i = 0; i < members.size(); ++i) type.str_value(members[i], static_cast<Enum>(i), texts[i]);
  const nb::object text_type = nb::borrow(reinterpret_cast<PyObject*>(&PyUnicode_Type));
  type.attr("__str__") = text_type.attr("__str__");
  type.attr("__format__") = text_type.attr("__format__");
  return type;
}

}  // namespace fernwick

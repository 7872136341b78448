#include "support/bind.hpp"

#include <array>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "support/collector.hpp"
#include "support/guard.hpp"

namespace fernwick {
namespace {

// nanobind's own slots, which ours wrap. They are the same for every class.
destructor free_instance = nullptr;
newfunc new_instance = nullptr;

PyObject*& pointer_at(void* base, std::ptrdiff_t offset) {
  return *reinterpret_cast<PyObject**>(static_cast<char*>(base) + offset);
}

// Calls `use` on each owning pointer of the instance, until it gives something other than 0.
int for_each_reference(PyObject* self, const Schema& schema, auto use) {
  if (const Py_ssize_t offset = schema.type->tp_dictoffset; offset > 0) {
    if (PyObject*& attributes = pointer_at(self, offset); attributes) {
      if (const int status = use(attributes)) return status;
    }
  }
  if (!nb::inst_ready(self)) return 0;
  for (const std::ptrdiff_t offset : schema.traced) {
    if (PyObject*& pointer = pointer_at(payload_of(self), offset); pointer) {
      if (const int status = use(pointer)) return status;
    }
  }
  return 0;
}

// Every class bound here, by its Python class.
auto& schemas() {
  static auto& map = *new std::unordered_map<PyTypeObject*, Schema*>;
  return map;
}

// The schema by which `object` compares, when it compares by its fields: that of its own class or of the
// nearest bound class above a Python one, unless the Python class has an `__eq__` of its own.
const Schema* compared_schema(nb::handle object) {
  PyTypeObject* type = Py_TYPE(object.ptr());
  const auto found = [&] {
    for (PyTypeObject* base = type; base; base = base->tp_base) {
      if (const auto entry = schemas().find(base); entry != schemas().end()) return entry->second;
    }
    return static_cast<Schema*>(nullptr);
  }();
  if (!found || !found->compares_by_fields || !nb::inst_ready(object)) return nullptr;
  if (type != found->type) {
    static const nb::handle eq = keep_forever(nb::str("__eq__"));
    if (!nb::type_lookup(reinterpret_cast<PyObject*>(type), eq)
             .is(nb::type_lookup(reinterpret_cast<PyObject*>(found->type), eq)))
      return nullptr;
  }
  return found;
}

// Equality of what values say: a record and a tree node by their compared fields, a list, a tuple and a map
// by their items, anything else by its own `==`. A pair met again is taken for equal, so that a cycle ends
// and a node that is both a field and a child is compared once. No recursion: a tree may be deep.
class SameValues {
 public:
  bool fields(nb::handle first, nb::handle second, const Schema& schema) {
    add_fields(first, second, schema);
    return drain();
  }

 private:
  void add_fields(nb::handle first, nb::handle second, const Schema& schema) {
    const void* ours = detail::checked_payload(first, schema);
    const void* theirs = detail::checked_payload(second, schema);
    for (const FieldInfo* field : schema.fields) {
      if (field->options.compared) pending_.emplace_back(field->get(ours), field->get(theirs));
    }
  }

  // Whether the pair is new; it is kept alive, so that its addresses stay its own.
  bool first_meeting(nb::handle first, nb::handle second) {
    if (!met_.insert({first.ptr(), second.ptr()}).second) return false;
    kept_.push_back(nb::borrow(first));
    kept_.push_back(nb::borrow(second));
    return true;
  }

  bool drain() {
    while (!pending_.empty()) {
      check_interrupt();
      const auto [first, second] = std::move(pending_.back());
      pending_.pop_back();
      if (!step(first, second)) return false;
    }
    return true;
  }

  bool step(nb::handle first, nb::handle second) {
    if (first.is(second)) return true;
    if (const Schema* schema = compared_schema(first)) {
      if (!second.type().is(first.type())) return false;
      if (first_meeting(first, second)) add_fields(first, second, *schema);
      return true;
    }
    PyObject* ours = first.ptr();
    PyObject* theirs = second.ptr();
    const bool are_lists = PyList_CheckExact(ours) && PyList_CheckExact(theirs);
    if (are_lists || (PyTuple_CheckExact(ours) && PyTuple_CheckExact(theirs))) {
      const std::size_t size = nb::len(first);
      if (nb::len(second) != size) return false;
      if (first_meeting(first, second)) {
        for (std::size_t i = size; i-- > 0;) pending_.emplace_back(first[i], second[i]);
      }
      return true;
    }
    if (PyDict_CheckExact(ours) && PyDict_CheckExact(theirs)) {
      if (PyDict_Size(ours) != PyDict_Size(theirs)) return false;
      if (first_meeting(first, second)) {
        // The items first, since looking a key up runs its `__eq__`, which may change the map.
        const nb::object items = nb::steal(PyDict_Items(ours));
        if (!items.is_valid()) throw nb::python_error();
        for (nb::handle item : items) {
          PyObject* other = PyDict_GetItemWithError(theirs, PyTuple_GET_ITEM(item.ptr(), 0));
          if (!other) {
            if (PyErr_Occurred()) throw nb::python_error();
            return false;
          }
          pending_.emplace_back(nb::borrow(PyTuple_GET_ITEM(item.ptr(), 1)), nb::borrow(other));
        }
      }
      return true;
    }
    const int equal = PyObject_RichCompareBool(ours, theirs, Py_EQ);
    if (equal < 0) throw nb::python_error();
    return equal == 1;
  }

  struct PairHash {
    std::size_t operator()(const std::pair<PyObject*, PyObject*>& pair) const {
      return std::hash<PyObject*>()(pair.first) * 31 + std::hash<PyObject*>()(pair.second);
    }
  };

  std::vector<std::pair<nb::object, nb::object>> pending_;
  std::unordered_set<std::pair<PyObject*, PyObject*>, PairHash> met_;
  std::vector<nb::object> kept_;
};

// A hash that agrees with `SameValues`: a node, equal to another by its fields, hashes as its class does.
Py_hash_t hash_of_value(nb::handle value) {
  if (const Schema* schema = compared_schema(value); schema && !schema->is_record)
    return nb::hash(nb::borrow(reinterpret_cast<PyObject*>(Py_TYPE(value.ptr()))));
  if (PyTuple_CheckExact(value.ptr())) {
    const DepthGuard guard;
    nb::list hashes;
    for (nb::handle item : value) hashes.append(nb::int_(hash_of_value(item)));
    return nb::hash(nb::tuple(hashes));
  }
  return nb::hash(value);
}

Py_hash_t hash_of_fields(nb::handle self, const Schema& schema) {
  const void* record = detail::checked_payload(self, schema);
  nb::list hashes;
  for (const FieldInfo* field : schema.fields) {
    if (field->options.compared) hashes.append(nb::int_(hash_of_value(field->get(record))));
  }
  return nb::hash(nb::tuple(hashes));
}

nb::tuple values_of(nb::handle self, const Schema& schema) {
  const void* record = detail::checked_payload(self, schema);
  nb::list values;
  for (const FieldInfo* field : schema.fields) values.append(field->get(record));
  return nb::tuple(values);
}

void fill_record(void* record, const Schema& schema, const nb::args& positional, const nb::kwargs& named) {
  const auto refuse = [&](const auto&... reason) {
    throw_error(PyExc_TypeError, concat(type_name_of(schema.type), "() ", reason...));
  };
  if (positional.size() > schema.fields.size()) refuse("takes at most ", schema.fields.size(), " arguments");

  const Dict keywords = Dict::adopt(named);
  for (const auto& [key, value] : keywords.entries()) {
    const auto found = std::ranges::find(schema.fields, text_or_none(key), &FieldInfo::name);
    if (found == schema.fields.end()) refuse("got an unexpected keyword argument ", repr_of(key));
    if (std::cmp_less(found - schema.fields.begin(), positional.size()))
      refuse("got multiple values for ", repr_of(key));
  }
  const auto set = [&](const FieldInfo* field, nb::handle value) {
    if (const std::string reason = field->type->refusal(value); !reason.empty())
      refuse("argument ", repr_of(field->name), " ", reason);
    field->set(record, value);
  };
  for (std::size_t i = 0; const FieldInfo* field : schema.fields) {
    if (i < positional.size()) {
      set(field, positional[i]);
    } else if (keywords.contains(field->name)) {
      set(field, keywords.get(field->name).get());
    } else if (!field->options.defaulted) {
      refuse("is missing the argument ", repr_of(field->name));
    }
    ++i;
  }
}

Text record_repr(nb::handle self, const Schema& schema) {
  const DepthGuard guard;
  const void* record = detail::checked_payload(self, schema);
  std::vector<std::string> parts;
  for (const FieldInfo* field : schema.fields)
    parts.push_back(concat(field->name, '=', repr_of(field->get(record))));
  return Text(concat(class_name(self), '(', join(parts, ", "), ')'));
}

// An instance that C++ code makes is found through its own pointer, never looked up by the address of its
// struct, so it stays out of nanobind's map from those addresses to instances: adding to that map and taking
// out of it missed the caches on nearly every node once many were alive. Such an instance has nanobind's
// header as a new one of its own has, with a mark in the half of the state word that nanobind leaves
// unused, and is freed here as nanobind frees its own, without the map.
struct Header {
  std::int32_t offset;
  std::uint8_t state, keeps_alive;
  std::uint16_t mark;
};
static_assert(sizeof(Header) + sizeof(PyObject) == payload_offset);
constexpr std::uint16_t unmapped_mark = 0x4657;
Header blank_header{};  ///< Of an instance that nanobind has just made.

Header& header_of(PyObject* object) {
  return *reinterpret_cast<Header*>(reinterpret_cast<char*>(object) + sizeof(PyObject));
}

bool is_unmapped(PyObject* object) { return header_of(object).mark == unmapped_mark; }

void free_unmapped(PyObject* self, const Schema& schema) {
  PyTypeObject* type = Py_TYPE(self);
  const bool collected = PyType_IS_GC(type);
  if (collected) {
    PyObject_GC_UnTrack(self);
    if (const Py_ssize_t offset = type->tp_dictoffset; offset > 0) Py_CLEAR(pointer_at(self, offset));
    if (const Py_ssize_t offset = type->tp_weaklistoffset; offset > 0 && pointer_at(self, offset))
      PyObject_ClearWeakRefs(self);
  }
  if (nb::inst_state(self).second) schema.destroy(payload_of(self));
  if (collected) {
    PyObject_GC_Del(self);
  } else {
    PyObject_Free(self);
  }
  Py_DECREF(type);
}

void check_layout(nb::handle type) {
  const nb::object sample = nb::inst_alloc(type);
  const Header& header = header_of(sample.ptr());
  if (nb::inst_ptr<void>(sample) != payload_of(sample.ptr()) || header.offset != payload_offset ||
      header.keeps_alive != 0 || header.mark != 0) {
    throw_error(PyExc_ImportError, "this version of nanobind lays its instances out in an unknown way");
  }
  blank_header = header;
  blank_header.mark = unmapped_mark;
}

auto& abstract_methods() {
  static auto& methods = *new std::unordered_map<PyTypeObject*, std::vector<const char*>>;
  return methods;
}

PyObject* new_unless_abstract(PyTypeObject* type, PyObject* arguments, PyObject* keywords) {
  PyTypeObject* base = type;
  while (base && !abstract_methods().contains(base)) base = base->tp_base;
  for (const char* method : abstract_methods()[base]) {
    if (nb::type_lookup(type, nb::str(method)).is(nb::type_lookup(base, nb::str(method)))) {
      return PyErr_Format(
          PyExc_TypeError,
          "Can't instantiate abstract class %s without an implementation for abstract method '%s'",
          type->tp_name, method);
    }
  }
  return new_instance(type, arguments, keywords);
}

// CPython lets `__class__` change between two classes of the same size, and the struct of one would then be
// read as the other. This stands in front of `object.__class__`, so that a Python subclass of the instance's
// own C++ class, which holds the same struct, is the only other class it may take.
nb::handle class_property() {
  static const nb::handle property = keep_forever(imported("builtins", "property")(
      nb::cpp_function([](nb::handle self) { return nb::borrow(self.type()); }),
      nb::cpp_function([](nb::handle self, nb::handle kind) {
        if (!nb::type_check(kind) || nb::type_info(kind) != nb::type_info(self.type())) {
          throw_error(PyExc_TypeError, concat("__class__ assignment: an instance of ", class_name(self),
                                              " cannot become an instance of ", repr_of(kind)));
        }
        static const nb::handle original =
            keep_forever(imported("builtins", "object").attr("__dict__")["__class__"]);
        original.attr("__set__")(self, kind);
      }),
      nb::none(), "The class of the instance: another only where that is a Python subclass of its own."));
  return property;
}

// ---------------------------------------------------------------------------------------------------------
// Watched instances

Watch watching{};
std::vector<Schema*>& watched_schemas() {
  static auto& list = *new std::vector<Schema*>;
  return list;
}

int watched_setattro(PyObject* self, PyObject* name, PyObject* value) {
  if (nb::inst_ready(self) && watching.is_hidden(self)) watching.reveal(self);
  return PyObject_GenericSetAttr(self, name, value);
}

void watched_finalize(PyObject* self) {
  if (nb::inst_ready(self) && watching.is_hidden(self)) watching.finalize(self);
}

PyObject* watched_get_dict(PyObject* self, void* closure) {
  if (is_watched(self) && watching.is_hidden(self)) watching.reveal(self);
  return PyObject_GenericGetDict(self, closure);
}

int watched_set_dict(PyObject* self, PyObject* value, void* closure) {
  if (is_watched(self) && watching.is_hidden(self)) watching.reveal(self);
  return PyObject_GenericSetDict(self, value, closure);
}

PyGetSetDef watched_dict{"__dict__", watched_get_dict, watched_set_dict, nullptr, nullptr};

// `object.__setattr__` goes past a class's own setter, to the instance's `__dict__`: a hidden instance has an
// empty one that the interpreter tells us of before anything is put in it.
PyObject* changing = nullptr;  ///< Such a `__dict__` while its change reveals every hidden instance.
#if PY_VERSION_HEX >= 0x030C0000
int dict_watcher = -1;

int on_dict_event(PyDict_WatchEvent event, PyObject* dict, PyObject*, PyObject*) {
  if (event == PyDict_EVENT_DEALLOCATED || changing) return 0;
  PyDict_Unwatch(dict_watcher, dict);
  changing = dict;
  watching.reveal_all();
  changing = nullptr;
  return 0;
}
#endif

PyObject** dict_slot(PyObject* self) {
  const Py_ssize_t offset = Py_TYPE(self)->tp_dictoffset;
  return offset > 0 ? reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + offset) : nullptr;
}

void install_watch(Schema& schema) {
  PyTypeObject* type = schema.type;
  // A class bound from a watched one has its setter already.
  if (type->tp_setattro != PyObject_GenericSetAttr && type->tp_setattro != watched_setattro) {
    throw_error(PyExc_ImportError,
                "this version of nanobind sets the attributes of instances in an unknown way");
  }
  type->tp_setattro = watched_setattro;
  type->tp_finalize = watched_finalize;
  PyType_Modified(type);
  watched_schemas().push_back(&schema);
}

// The methods of watched classes run through one of these, in place of the function that nanobind gives each.
// nanobind has a handful of such functions; each has its own pair here.
constexpr std::size_t call_variants = 8;
std::array<vectorcallfunc, call_variants> originals{};
std::size_t original_count = 0;

bool is_hidden_instance(PyObject* const* arguments, std::size_t flags) {
  return PyVectorcall_NARGS(flags) > 0 && is_watched(arguments[0]) && watching.is_hidden(arguments[0]);
}

template <std::size_t I>
PyObject* reveal_first(PyObject* function, PyObject* const* arguments, std::size_t flags, PyObject* names) {
  if (is_hidden_instance(arguments, flags)) watching.reveal(arguments[0]);
  return originals[I](function, arguments, flags, names);
}

// A node, a text or a number gives Python code nothing of what the instance holds; a list or a map may be
// the instance's own, and a record may hold such.
template <std::size_t I>
PyObject* reveal_after(PyObject* function, PyObject* const* arguments, std::size_t flags, PyObject* names) {
  PyObject* result = originals[I](function, arguments, flags, names);
  if (result && collector::can_be_tracked(result) && !is_watched(result) &&
      is_hidden_instance(arguments, flags))
    watching.reveal(arguments[0]);
  return result;
}

template <std::size_t... I>
constexpr auto guards(std::index_sequence<I...>) {
  return std::pair{std::array<vectorcallfunc, sizeof...(I)>{reveal_first<I>...},
                   std::array<vectorcallfunc, sizeof...(I)>{reveal_after<I>...}};
}
constexpr auto guard_table = guards(std::make_index_sequence<call_variants>());

bool is_bound_function(PyObject* object) {
  const char* name = Py_TYPE(object)->tp_name;
  return Py_TYPE(object)->tp_vectorcall_offset > 0 &&
         (std::strcmp(name, "nanobind.nb_func") == 0 || std::strcmp(name, "nanobind.nb_method") == 0);
}

void guard(PyObject* function, bool only_reads) {
  if (!is_bound_function(function)) return;
  auto& call = *reinterpret_cast<vectorcallfunc*>(reinterpret_cast<char*>(function) +
                                                  Py_TYPE(function)->tp_vectorcall_offset);
  const auto& [first, after] = guard_table;
  if (!call || std::ranges::find(first, call) != first.end() || std::ranges::find(after, call) != after.end())
    return;
  const auto known = std::ranges::find(originals.begin(), originals.begin() + original_count, call);
  if (known == originals.begin() + original_count) {
    if (original_count == call_variants)
      throw_error(PyExc_ImportError, "this version of nanobind calls functions in an unknown way");
    originals[original_count++] = call;
  }
  const auto index = static_cast<std::size_t>(known - originals.begin());
  call = only_reads ? after[index] : first[index];
}

// Methods that only read the instance and answer with a text, a number or a truth.
bool only_reads(std::string_view name) {
  static constexpr std::string_view readers[] = {"__repr__", "__str__",  "__format__", "__eq__",
                                                 "__ne__",   "__lt__",   "__le__",     "__gt__",
                                                 "__ge__",   "__hash__", "__bool__"};
  return std::ranges::find(readers, name) != std::end(readers);
}

// Methods that build new values from what the instance holds and hand out none of it, save one that comes
// back into the collector's sight on its own: a node's map shows its live metadata only after thawing.
bool makes_new(std::string_view name) { return name == "to_dict" || name == "to_json"; }

void guard_class(PyTypeObject* type) {
  // Names that live as long as the process: a lookup by a name made for it leaves that name in the
  // interpreter's cache of lookups.
  static const nb::handle dict_name = keep_forever(nb::str("__dict__"));
  static const std::array<nb::handle, 3> parts{keep_forever(nb::str("fget")), keep_forever(nb::str("fset")),
                                               keep_forever(nb::str("fdel"))};
  PyObject *key = nullptr, *value = nullptr;
  std::vector<std::pair<nb::object, nb::object>> replaced;
  for (Py_ssize_t position = 0; PyDict_Next(type->tp_dict, &position, &key, &value);) {
    if (PyObject_TypeCheck(value, &PyProperty_Type)) {
      for (const nb::handle part : parts) {
        const nb::object function = nb::getattr(nb::handle(value), part);
        if (!function.is_none()) guard(function.ptr(), part.is(parts[0]));
      }
    } else if (PyUnicode_Check(key)) {
      if (nb::handle(key).equal(dict_name) && Py_IS_TYPE(value, &PyGetSetDescr_Type) &&
          reinterpret_cast<PyGetSetDescrObject*>(value)->d_getset != &watched_dict) {
        replaced.emplace_back(nb::borrow(key), nb::steal(PyDescr_NewGetSet(type, &watched_dict)));
      } else if (const std::string_view name = nb::borrow<nb::str>(key).c_str(); !makes_new(name)) {
        guard(value, only_reads(name));
      }
    }
  }
  for (const auto& [name, descriptor] : replaced) {
    if (!descriptor.is_valid() || PyDict_SetItem(type->tp_dict, name.ptr(), descriptor.ptr()) != 0)
      throw nb::python_error();
  }
  if (!replaced.empty()) PyType_Modified(type);
}

}  // namespace

namespace detail {

const char* lasting(std::string text) { return (new std::string(std::move(text)))->c_str(); }

std::string refused(std::string_view expected, nb::handle value) {
  return concat("must be ", expected, ", not ", class_name(value).view());
}

void* checked_payload(nb::handle self, const Schema& schema) {
  if (!PyObject_TypeCheck(self.ptr(), schema.type) || !nb::inst_ready(self))
    throw_wrong_type(schema.type->tp_name, self);
  return payload_of(self.ptr());
}

int traverse(PyObject* self, const Schema& schema, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  return for_each_reference(self, schema, [&](PyObject* pointer) { return visit(pointer, arg); });
}

int clear(PyObject* self, const Schema& schema) {
  return for_each_reference(self, schema, [](PyObject*& pointer) {
    Py_CLEAR(pointer);
    return 0;
  });
}

// Freeing a tree recurses once per level, and the interpreter's own remedy lets thousands of levels pass,
// too many for a small thread. Past a shallow depth an object hands what it owns to the outermost call.
namespace {
int depth = 0;
auto& postponed = *new std::vector<PyObject*>;
}  // namespace

void release_from_destructor(nb::object reference) {
  if (depth >= limits::nested_frees) {
    postponed.push_back(reference.release().ptr());
  } else {
    reference.reset();
  }
}

void deallocate(PyObject* self, const Schema& schema) {
  // A hidden instance decides, in a finaliser that may give it references again, whether it lives on.
  if (schema.is_watched && is_watched(self) && watching.is_hidden(self)) {
    if (PyObject_CallFinalizerFromDealloc(self) < 0) return;
  }
  if (depth >= limits::nested_frees) {
    for_each_reference(self, schema, [](PyObject*& pointer) {
      postponed.push_back(std::exchange(pointer, nullptr));
      return 0;
    });
  }
  ++depth;
  if (is_unmapped(self)) {
    free_unmapped(self, schema);
  } else {
    free_instance(self);
  }
  while (depth == 1 && !postponed.empty()) {
    PyObject* next = postponed.back();
    postponed.pop_back();
    Py_DECREF(next);
  }
  --depth;
}

Schema* describe(nb::handle type, const Schema* base, destructor deallocator, void (*destroy)(void*)) {
  auto* schema = base ? new Schema(*base) : new Schema;
  schema->destroy = destroy;
  schema->type = reinterpret_cast<PyTypeObject*>(keep_forever(nb::borrow(type)).ptr());
  if (!free_instance) {
    free_instance = schema->type->tp_dealloc;
    new_instance = schema->type->tp_new;
    check_layout(type);
  }
  schemas()[schema->type] = schema;
  schema->type->tp_dealloc = deallocator;
  if (schema->is_watched) install_watch(*schema);
  // In the class's own dictionary: assigning to the class would change the class of the class.
  if (PyDict_SetItemString(schema->type->tp_dict, "__class__", class_property().ptr()) != 0)
    throw nb::python_error();
  PyType_Modified(schema->type);
  return schema;
}

void check_constructor(nb::handle self, const std::type_info& type) {
  if (nb::type_info(self.type()) != type) {
    throw_error(PyExc_TypeError,
                concat(class_name(self), " must call the constructor of its nearest base class"));
  }
}

void add_record_constructor(const Schema& schema, void (*construct)(void*)) {
  std::string signature = "def __init__(self";
  for (const FieldInfo* field : schema.fields) {
    signature += concat(", ", field->name, ": typing.Any", field->options.defaulted ? " = ..." : "");
  }
  signature += ") -> None";

  nb::borrow<nb::class_<Object>>(schema.type)
      .def(
          "__init__",
          [&schema, construct](nb::handle self, const nb::args& positional, const nb::kwargs& named) {
            if (!PyObject_TypeCheck(self.ptr(), schema.type) || nb::inst_ready(self)) {
              throw_wrong_type(concat("a new ", schema.type->tp_name), self);
            }
            construct(payload_of(self.ptr()));
            nb::inst_mark_ready(self);
            fill_record(payload_of(self.ptr()), schema, positional, named);
          },
          nb::sig(signature.c_str()));
}

void add_value_semantics(const Schema& schema, Mutability mutability) {
  compare_by_fields(schema.type);
  schemas().at(schema.type)->is_record = true;
  auto type = nb::borrow<nb::class_<Object>>(schema.type);
  type.def("__repr__", [&schema](nb::handle self) { return record_repr(self, schema); });
  type.def("__reduce__",
           [&schema](nb::handle self) { return nb::make_tuple(self.type(), values_of(self, schema)); });
  type.def(
      "__eq__",
      [&schema](nb::handle self, const Any& other) -> nb::object {
        if (!other.get().type().is(self.type())) return nb::not_implemented();
        const DepthGuard guard;
        return nb::bool_(SameValues().fields(self, other.get(), schema));
      },
      nb::sig("def __eq__(self, other: object, /) -> bool"));
  if (mutability == Mutability::Frozen) {
    type.def("__hash__", [&schema](nb::handle self) {
      const DepthGuard guard;
      return hash_of_fields(self, schema);
    });
  } else {
    type.attr("__hash__") = nb::none();
  }
}

}  // namespace detail

void compare_by_fields(nb::handle type) {
  schemas().at(reinterpret_cast<PyTypeObject*>(type.ptr()))->compares_by_fields = true;
}

void watch_instances(nb::handle type, Watch watch) {
  watching = watch;
  Schema& schema = *schemas().at(reinterpret_cast<PyTypeObject*>(type.ptr()));
  schema.is_watched = true;
  install_watch(schema);
}

bool is_watched(PyObject* object) {
  return Py_TYPE(object)->tp_setattro == watched_setattro && nb::inst_ready(object);
}

void guard_watched_methods() {
#if PY_VERSION_HEX >= 0x030C0000
  // A class whose attributes have not changed since it was guarded keeps its version tag: it needs no second
  // look, which would read every entry of it.
  static auto& guarded = *new std::vector<unsigned int>;
  guarded.resize(watched_schemas().size());
  for (std::size_t i = 0; i < watched_schemas().size(); ++i) {
    PyTypeObject* type = watched_schemas()[i]->type;
    if (type->tp_version_tag != 0 && type->tp_version_tag == guarded[i]) continue;
    guard_class(type);
    guarded[i] = PyUnstable_Type_AssignVersionTag(type) ? type->tp_version_tag : 0;
  }
#else
  for (const Schema* schema : watched_schemas()) guard_class(schema->type);
#endif
}

namespace detail {

void before_override(nb::handle value) {
  if (watching.reveal_all && value.is_valid() && collector::can_be_tracked(value) && !is_watched(value.ptr()))
    watching.reveal_all();
}

bool give_watched_dict(PyObject* self) {
#if PY_VERSION_HEX >= 0x030C0000
  PyObject** slot = dict_slot(self);
  if (!slot || *slot) return true;
  if (dict_watcher < 0) dict_watcher = PyDict_AddWatcher(on_dict_event);
  PyObject* dict = dict_watcher < 0 ? nullptr : PyDict_New();
  if (!dict || PyDict_Watch(dict_watcher, dict) != 0) {
    Py_XDECREF(dict);
    PyErr_Clear();
    return false;
  }
  *slot = dict;
#else
  (void)self;
#endif
  return true;
}

void drop_watched_dict(PyObject* self) {
  PyObject** slot = dict_slot(self);
  if (!slot || !*slot || *slot == changing || PyDict_GET_SIZE(*slot) != 0 || Py_REFCNT(*slot) != 1) return;
  Py_DECREF(std::exchange(*slot, nullptr));
}

void for_each_field_reference(PyObject* self, void (*visit)(PyObject* referent, void* context),
                              void* context) {
  const Schema& schema = static_cast<const Object*>(payload_of(self))->schema();
  for_each_reference(self, schema, [&](PyObject* pointer) {
    visit(pointer, context);
    return 0;
  });
}

}  // namespace detail

void make_abstract(nb::handle type, std::initializer_list<const char*> methods) {
  auto* abstract = reinterpret_cast<PyTypeObject*>(type.ptr());
  abstract_methods()[abstract] = methods;
  abstract->tp_new = new_unless_abstract;
  abstract->tp_vectorcall = nullptr;  // It would bypass `tp_new`.
}

nb::object allocate(const Schema* schema, const std::type_info& type) {
  if (!schema)
    throw_error(PyExc_ImportError, concat("the module that binds ", type.name(), " is not loaded"));
  PyObject* object = PyType_GenericAlloc(schema->type, 0);
  if (!object) throw nb::python_error();
  header_of(object) = blank_header;
  return nb::steal(object);
}

}  // namespace fernwick

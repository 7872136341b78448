/*
 * Fills and reads Python lists and dicts through handles, and turns values into plain ones for
 * JSON. A Dict starts as None and gets its real dict in to_python, which set goes through, while
 * the lookups take None as empty. On top of this, plain rebuilds nested values by calling itself,
 * and add_fields puts a record's converted fields into a map.
 */
#include "support/containers.hpp"

#include "support/guard.hpp"

namespace fernwick {

bool UniqueTexts::append(List<Text>& list, const Text& text) {
  // A short list is quicker to look through than to hash.
  constexpr std::size_t short_list = 32;
  if (list.size() < short_list) {
    seen_.reset();
    if (list.contains(text)) return false;
    list.append(text);
    return true;
  }
  // With 32 texts listed and no set yet, all 32 are read into one; a successful append then
  // records length 33, by which the next call knows the set still fits.
  if (!seen_ || list_ != list.ptr() || size_ != list.size()) {
    seen_ = std::make_unique<std::unordered_set<std::string>>();
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (const nb::object item = list.unchecked(i); Text::accepts(item)) seen_->emplace(Text::view_of(item));
    }
    list_ = list.ptr();
  }
  if (!seen_->emplace(text.view()).second) return false;
  list.append(text);
  size_ = list.size();
  return true;
}

Dict::Dict(std::initializer_list<Entry> entries) {
  for (const auto& [key, value] : entries) set(key, value);
}

void Dict::set(const Any& key, const Any& value) {
  if (PyDict_SetItem(to_python().ptr(), key.get().ptr(), value.get().ptr()) != 0) throw nb::python_error();
}

// The handle is borrowed from the dict. Null without a Python error means a missing key; an
// unhashable key throws.
nb::handle Dict::find(const Any& key) const {
  if (is_none()) return {};
  PyObject* value = PyDict_GetItemWithError(ptr(), key.get().ptr());
  if (!value && PyErr_Occurred()) throw nb::python_error();
  return value;
}

std::vector<Dict::Entry> Dict::entries() const {
  std::vector<Entry> result;
  result.reserve(size());
  PyObject *key = nullptr, *value = nullptr;
  for (Py_ssize_t position = 0; !is_none() && PyDict_Next(ptr(), &position, &key, &value);) {
    result.push_back({nb::handle(key), nb::handle(value)});
  }
  return result;
}

nb::object Dict::to_python() const {
  if (is_none()) object_ = nb::dict();
  return object_;
}

Dict Dict::adopt(nb::handle value) {
  Dict map;
  map.object_ = nb::borrow(value);
  return map;
}

nb::object plain(const Any& value) {
  const nb::handle object = value.get();
  // An instance of a str subclass fails the exact test and goes on to the branches below.
  if (value.is_none() || PyUnicode_CheckExact(object.ptr()) || PyLong_Check(object.ptr()))
    return nb::borrow(object);

  const DepthGuard guard;
  if (PyList_Check(object.ptr()) || PyTuple_Check(object.ptr())) {
    nb::list items;
    for (nb::handle item : object) items.append(plain(item));
    return items;
  }
  if (Dict::accepts(object)) {
    Dict map;
    // Only the values are converted: {"a": (1, 2)} becomes {"a": [1, 2]}.
    for (const auto& [key, item] : Dict::adopt(object).entries()) map.set(key, plain(item));
    return map.to_python();
  }
  // A member of a text-valued enumeration.
  if (Text::accepts(object)) return Text(Text::adopt(object).view()).to_python();

  const Any to_dict = attribute_of(value, "to_dict"_t);
  return to_dict.is_none() ? nb::borrow(object) : to_dict.get()();
}

void add_fields(Dict& map, const void* object, const Schema& schema) {
  for (const FieldInfo* field : schema.fields) {
    if (!field->options.mapped) continue;
    // A List field that was never used arrives as [], not None.
    const nb::object value = field->type->plain(field->address_in(object));
    if (!field->options.omit_empty || truthy(value)) map.set(field->name, value);
  }
}

Text json_text(const Any& value, const Any& indent) {
  return from_python<Text>(imported("json", "dumps")(value, "indent"_a = indent));
}

}  // namespace fernwick

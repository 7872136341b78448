#include "support/text.hpp"

#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "support/bind.hpp"

namespace fernwick {
namespace {

nb::object checked(PyObject* result) {
  if (!result) throw nb::python_error();
  return nb::steal(result);
}

// Eight bytes at a time, since a chart or a listing may run to megabytes.
bool all_ascii(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (word & 0x8080808080808080u) return false;
  }
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), is_ascii);
}

nb::object decode(std::string_view utf8) {
  const auto size = static_cast<Py_ssize_t>(utf8.size());
  if (size > 1 && all_ascii(utf8)) {
    nb::object text = checked(PyUnicode_New(size, 0x7f));
    std::memcpy(PyUnicode_DATA(text.ptr()), utf8.data(), utf8.size());
    return text;
  }
  if (PyObject* text = PyUnicode_DecodeUTF8(utf8.data(), size, "surrogatepass")) return nb::steal(text);
  PyErr_Clear();
  return checked(PyUnicode_DecodeUTF8(utf8.data(), size, "replace"));
}

// CPython caches the UTF-8 form of a text, but refuses to make one that holds a lone surrogate. Those
// forms are kept here until nothing else refers to their text.
std::string_view encode_with_surrogates(nb::handle text) {
  struct Entry {
    nb::object text, bytes;
  };
  static auto& entries = *new std::unordered_map<PyObject*, Entry>;
  static std::size_t prune_at = 16;

  if (entries.size() >= prune_at && !entries.contains(text.ptr())) {
    // Freeing a text may run its `__del__`, which may come back here: the map is whole before any is freed.
    std::vector<Entry> unused;
    for (auto entry = entries.begin(); entry != entries.end();) {
      if (Py_REFCNT(entry->first) != 1) {
        ++entry;
        continue;
      }
      unused.push_back(std::move(entry->second));
      entry = entries.erase(entry);
    }
    prune_at = 16 + 2 * entries.size();
  }
  auto found = entries.find(text.ptr());
  if (found == entries.end()) {
    nb::object bytes = checked(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogatepass"));
    found = entries.emplace(text.ptr(), Entry{nb::borrow(text), std::move(bytes)}).first;
  }
  PyObject* bytes = found->second.bytes.ptr();
  return {PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes))};
}

// The method of `str` itself, whatever a subclass has made of it.
Text apply(const Text& text, const Text& method) {
  return Text::adopt(call_method(&PyUnicode_Type, method, text));
}

}  // namespace

Text::Text(std::string_view utf8) : Handle(decode(utf8)) {}

std::string_view Text::encoded(nb::handle text) {
  Py_ssize_t size = 0;
  if (const char* bytes = PyUnicode_AsUTF8AndSize(text.ptr(), &size))
    return {bytes, static_cast<std::size_t>(size)};
  PyErr_Clear();
  return encode_with_surrogates(text);
}

Text Text::upper() const {
  if (is_none()) return {};
  if (!PyUnicode_IS_COMPACT_ASCII(ptr())) return apply(*this, "upper"_t);
  return std::ranges::any_of(view(), is_lower) ? Text(ascii_upper(view())) : *this;
}

Text Text::stripped() const {
  const auto visible = [](char c) { return c > ' ' && is_ascii(c); };
  const std::string_view text = view();
  if (text.empty() || (visible(text.front()) && visible(text.back()))) return *this;
  return apply(*this, "strip"_t);
}

const Text& Text::required() const {
  if (is_none()) throw_wrong_type(expected(), nb::none());
  return *this;
}

const Text& Text::constant(std::string_view utf8) {
  static auto& constants = *new std::deque<Text>;
  PyObject* text = decode(utf8).release().ptr();
  PyUnicode_InternInPlace(&text);
  return constants.emplace_back(Text(nb::steal(text)));
}

Text str_of(const Any& value) { return Text::adopt(checked(PyObject_Str(value.get().ptr()))); }
Text repr_of(const Any& value) { return Text::adopt(checked(PyObject_Repr(value.get().ptr()))); }
Text class_name(nb::handle value) { return Text::adopt(checked(PyType_GetName(Py_TYPE(value.ptr())))); }

namespace {

// Null when the attribute is missing. Any other failure of a property reaches the caller.
nb::object look_up(const Any& object, const Text& name) {
  // A node of our own classes gives the field as its property would, without the call that would thaw a
  // frozen tree: C++ code reads that where it finds it.
  if (is_watched(object.get().ptr())) {
    const auto& own = *static_cast<const Object*>(payload_of(object.get().ptr()));
    if (const FieldInfo* field = own.has_python_attributes() ? nullptr : own.schema().find(name))
      return field->get(&own);
  }
  PyObject* value = nullptr;
#if PY_VERSION_HEX >= 0x030D0000
  const int status = PyObject_GetOptionalAttr(object.get().ptr(), name.ptr(), &value);
#else
  const int status = _PyObject_LookupAttr(object.get().ptr(), name.ptr(), &value);
#endif
  if (status < 0) throw nb::python_error();
  return nb::steal(value);
}

}  // namespace

Any attribute_of(const Any& object, const Text& name) { return look_up(object, name); }
bool has_attribute(const Any& object, const Text& name) { return look_up(object, name).is_valid(); }

}  // namespace fernwick

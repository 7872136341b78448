#pragma once

#include <memory>
#include <string>
#include <unordered_set>

#include "support/ref.hpp"

namespace fernwick {

class Dict;
template <class T>
class List;

// Spelt out, not asked of the type, because a node is still incomplete where it declares a list of its kind.
template <class T>
inline constexpr bool is_held_directly =
    std::same_as<T, Text> || std::same_as<T, Any> || std::same_as<T, Dict>;
template <class T>
inline constexpr bool is_held_directly<Maybe<T>> = true;
template <class T>
inline constexpr bool is_held_directly<List<T>> = true;

/// How a list holds a `T`: a handle as itself, a node or record by `Ref`.
template <class T>
using Element = std::conditional_t<is_held_directly<T>, T, Ref<T>>;

/// Reads a real `list`; a null one is empty. Each element is checked, and held, as it is read, so that
/// Python code may change the list during a loop.
template <class T>
class ListReader : public Handle {
 public:
  using Item = Element<T>;

  std::size_t size() const { return is_none() ? 0 : static_cast<std::size_t>(PyList_GET_SIZE(ptr())); }
  bool empty() const { return size() == 0; }

  Item operator[](std::size_t index) const { return from_python<Item>(unchecked(index)); }
  Item front() const { return (*this)[0]; }
  Item back() const { return (*this)[size() - 1]; }

  /// The element whatever its type, for loops that pass over strangers.
  nb::object unchecked(std::size_t index) const {
    if (index >= size()) throw_error(PyExc_IndexError, "list index out of range");
    return nb::borrow(PyList_GET_ITEM(ptr(), static_cast<Py_ssize_t>(index)));
  }

  /// Texts are compared by value, everything else by identity.
  std::optional<std::size_t> index_of(const Handle& item) const {
    const nb::handle wanted = item.is_none() ? Py_None : item.ptr();
    const bool is_text = Text::accepts(wanted);
    const std::string_view text = is_text ? Text::view_of(wanted) : "";
    for (std::size_t i = 0; i < size(); ++i) {
      const nb::handle held = PyList_GET_ITEM(ptr(), static_cast<Py_ssize_t>(i));
      if (held.is(wanted) || (is_text && Text::accepts(held) && Text::view_of(held) == text)) return i;
    }
    return std::nullopt;
  }
  bool contains(const Handle& item) const { return index_of(item).has_value(); }

  /// The elements as they are now, for a loop that adds to the list or removes from it.
  std::vector<Item> snapshot() const {
    std::vector<Item> items;
    items.reserve(size());
    for (Item item : *this) items.push_back(std::move(item));
    return items;
  }

  struct Iterator {
    const ListReader* list;
    std::size_t index;

    Item operator*() const { return (*list)[index]; }
    void operator++() { ++index; }
    bool operator==(std::default_sentinel_t) const { return index >= list->size(); }
  };
  Iterator begin() const { return {this, 0}; }
  std::default_sentinel_t end() const { return {}; }

  static std::string_view expected() { return "list"; }

 protected:
  using Handle::Handle;
  static constexpr auto list_name =
      nb::detail::const_name("list[") + Item::python_name + nb::detail::const_name("]");
};

/// A `list` that is made on first use. Copies of the handle share it, as Python variables do, so take
/// a `const ListReader<T>&` to read one without making it.
template <class T>
class List : public ListReader<T> {
 public:
  using Item = Element<T>;
  static constexpr auto python_name = ListReader<T>::list_name;

  List() = default;
  List(const List& other) : ListReader<T>(other.to_python()) {}
  List(List&&) = default;
  List(std::initializer_list<Item> items) { extend(items); }
  List& operator=(List other) {
    this->object_ = std::move(other.object_);
    return *this;
  }

  /// A new list with the elements of any range.
  static List of(const auto& items) {
    List list;
    list.extend(items);
    return list;
  }

  void append(const Item& item) { check(PyList_Append(made(), fernwick::to_python(item).ptr())); }
  void append_unique(const Item& item) {
    if (!this->contains(item)) append(item);
  }
  void extend(const auto& items) {
    for (const auto& item : items) append(item);
  }
  void insert(std::size_t index, const Item& item) {
    check(PyList_Insert(made(), static_cast<Py_ssize_t>(index), fernwick::to_python(item).ptr()));
  }
  void erase(std::size_t index) {
    const auto at = static_cast<Py_ssize_t>(index);
    check(PyList_SetSlice(made(), at, at + 1, nullptr));
  }
  void sort() { check(PyList_Sort(made())); }

  nb::object to_python() const { return nb::borrow(made()); }
  static bool accepts(nb::handle value) { return PyList_Check(value.ptr()); }
  static List adopt(nb::handle value) {
    List list;
    list.object_ = nb::borrow(value);
    return list;
  }

 private:
  PyObject* made() const {
    if (this->is_none()) this->object_ = nb::list();
    return this->ptr();
  }
  static void check(int status) {
    if (status != 0) throw nb::python_error();
  }
};

/// Appends texts to a list that keeps each once, in constant time however long the list grows: past a few
/// elements it keeps the texts in a set beside the list. When the list's length is not the one it left,
/// something else has changed the list, and it reads the list again.
class UniqueTexts {
 public:
  /// False when the list holds the text already.
  bool append(List<Text>& list, const Text& text);

 private:
  std::unique_ptr<std::unordered_set<std::string>> seen_;
  PyObject* list_ = nullptr;
  std::size_t size_ = 0;
};

/// A `list` or None.
template <class T>
class OptList : public ListReader<T> {
 public:
  static constexpr bool allows_none = true;
  static constexpr auto python_name = ListReader<T>::list_name + nb::detail::const_name(" | None");

  using Present = List<T>;

  OptList() = default;
  OptList(const List<T>& list) : ListReader<T>(list.to_python()) {}

  static bool accepts(nb::handle value) { return value.is_none() || PyList_Check(value.ptr()); }
  static OptList adopt(nb::handle value) {
    return value.is_none() ? OptList() : OptList(List<T>::adopt(value));
  }
};

/// A new list of the elements that pass the test.
template <class T>
List<T> filter(const ListReader<T>& list, auto test) {
  List<T> kept;
  for (const auto& item : list) {
    if (test(item)) kept.append(item);
  }
  return kept;
}

template <class T>
bool any_of(const ListReader<T>& list, auto test) {
  for (const auto& item : list) {
    if (test(item)) return true;
  }
  return false;
}

/// The list to read: one that was never used stays None, where converting the `List` would make it.
template <class T>
OptList<T> to_read(const ListReader<T>& list) {
  return list.is_none() ? OptList<T>() : OptList<T>::adopt(list.ptr());
}

/// The value when it is a `list`, otherwise None.
template <class T>
OptList<T> list_or_none(const Any& value) {
  return OptList<T>::accepts(value.get()) ? OptList<T>::adopt(value.get()) : OptList<T>();
}

/// A `dict` that is made on first use. Copies of the handle share it.
class Dict : public Handle {
 public:
  static constexpr auto python_name = nb::detail::const_name("dict[str, typing.Any]");

  struct Entry {
    Any key, value;
  };

  Dict() = default;
  Dict(const Dict& other) : Handle(other.to_python()) {}
  Dict(Dict&&) = default;
  Dict(std::initializer_list<Entry> entries);
  Dict& operator=(Dict other) {
    object_ = std::move(other.object_);
    return *this;
  }

  std::size_t size() const { return is_none() ? 0 : static_cast<std::size_t>(PyDict_GET_SIZE(ptr())); }
  bool empty() const { return size() == 0; }

  bool contains(const Any& key) const { return find(key).is_valid(); }
  /// None when the key is missing.
  Any get(const Any& key) const { return find(key); }
  void set(const Any& key, const Any& value);

  /// Snapshots, in insertion order.
  std::vector<Entry> entries() const;
  template <class T>
  List<T> keys() const {
    return is_none() ? List<T>() : List<T>::adopt(nb::borrow<nb::dict>(object_).keys());
  }
  template <class T>
  List<T> values() const {
    return is_none() ? List<T>() : List<T>::adopt(nb::borrow<nb::dict>(object_).values());
  }

  nb::object to_python() const;
  static bool accepts(nb::handle value) { return PyDict_Check(value.ptr()); }
  static Dict adopt(nb::handle value);
  static std::string_view expected() { return "dict"; }

 private:
  nb::handle find(const Any& key) const;
};

/// The value as JSON can hold it: lists, tuples and maps are rebuilt, and whatever has a `to_dict`
/// becomes that map.
nb::object plain(const Any& value);

/// Adds the mapped fields of a node or record to a map, as plain values and in table order.
void add_fields(Dict& map, const void* object, const Schema& schema);

template <class T>
Dict map_of(const T& record) {
  Dict map;
  add_fields(map, &record, *schema_of<T>);
  return map;
}

/// `json.dumps(value, indent=indent)`.
Text json_text(const Any& value, const Any& indent);

}  // namespace fernwick

namespace fernwick {

/// A collaborator that callers may supply themselves: any object with the attribute `needs`, which
/// type checkers see as the class `type`, a dotted name. None and strangers are refused where they are
/// passed, not deep inside the work.
template <Literal type, Literal needs>
class Like : public Handle {
 public:
  static constexpr auto python_name = nb::detail::const_name(type.bytes);

  Like() = default;

  static bool accepts(nb::handle value) {
    return !value.is_none() && PyObject_HasAttrString(value.ptr(), needs.bytes) == 1;
  }
  static Like adopt(nb::handle value) {
    Like like;
    like.object_ = nb::borrow(value);
    return like;
  }
  static std::string_view expected() { return type.view().substr(type.view().rfind('.') + 1); }
};

}  // namespace fernwick

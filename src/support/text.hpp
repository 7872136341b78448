#pragma once

#include <functional>

#include "support/python.hpp"
#include "support/strings.hpp"

namespace fernwick {

/// A Python `str`, read as UTF-8. A default-constructed one is None and reads as the empty text.
class Text : public Handle {
 public:
  static constexpr auto python_name = nb::detail::const_name("str");

  Text() = default;
  explicit Text(std::string_view utf8);

  /// Valid while the `str` lives. A lone surrogate is encoded like any other character.
  std::string_view view() const { return is_none() ? std::string_view() : view_of(object_); }
  static std::string_view view_of(nb::handle text) {
    if (!PyUnicode_IS_COMPACT_ASCII(text.ptr())) return encoded(text);
    return {static_cast<const char*>(PyUnicode_DATA(text.ptr())),
            static_cast<std::size_t>(PyUnicode_GET_LENGTH(text.ptr()))};
  }
  operator std::string_view() const { return view(); }

  /// In characters, not bytes.
  std::size_t length() const { return is_none() ? 0 : static_cast<std::size_t>(PyUnicode_GET_LENGTH(ptr())); }
  bool empty() const { return length() == 0; }

  /// `str.upper` and `str.strip`. None stays None, and a text that needs no change is not copied.
  Text upper() const;
  Text stripped() const;

  /// This text, or `TypeError` for None.
  const Text& required() const;
  /// This text unless it is None or empty.
  Text or_else(const Text& fallback) const { return empty() ? fallback : *this; }

  friend bool operator==(const Text& a, const Text& b) {
    return a.ptr() == b.ptr() || (!a.is_none() && !b.is_none() && a.view() == b.view());
  }
  friend bool operator==(const Text& a, std::string_view b) { return !a.is_none() && a.view() == b; }
  /// By character code, as Python sorts.
  friend bool operator<(const Text& a, const Text& b) { return a.view() < b.view(); }
  std::size_t hash() const { return is_none() ? 0 : static_cast<std::size_t>(PyUnicode_Type.tp_hash(ptr())); }

  /// The interned `str`, never released.
  static const Text& constant(std::string_view utf8);

  static bool accepts(nb::handle value) { return PyUnicode_Check(value.ptr()); }
  /// A `str` itself, not of a subclass.
  static bool accepts_exactly(nb::handle value) { return PyUnicode_CheckExact(value.ptr()); }
  static Text adopt(nb::handle value) { return Text(nb::borrow(value)); }
  static std::string_view expected() { return "str"; }

 private:
  explicit Text(nb::object text) : Handle(std::move(text)) {}
  static std::string_view encoded(nb::handle text);
};

using OptText = Maybe<Text>;

/// A string literal as a template argument.
template <std::size_t Size>
struct Literal {
  char bytes[Size];
  consteval Literal(const char (&text)[Size]) { std::copy_n(text, Size, bytes); }
  constexpr std::string_view view() const { return {bytes, Size - 1}; }
};

template <Literal text>
const Text& constant_text() {
  static const Text& made = Text::constant(text.view());
  return made;
}

/// `from module import name`, looked up once and kept: `library<"os.path", "isfile">()(path)`.
template <Literal module, Literal name>
nb::handle library() {
  static const nb::handle found = keep_forever(imported(module.bytes, name.bytes));
  return found;
}

/// `"name"_t` is a `Text` that is made once.
template <Literal text>
const Text& operator""_t() {
  return constant_text<text>();
}

/// `str(value)`, `repr(value)` and `type(value).__name__`.
Text str_of(const Any& value);
Text repr_of(const Any& value);
Text class_name(nb::handle value);

/// The value when it is a `str`, otherwise None.
inline Text text_or_none(const Any& value) {
  return Text::accepts(value.get()) ? Text::adopt(value.get()) : Text();
}

/// An attribute of any object; None when it lacks one, also when the object is None.
Any attribute_of(const Any& object, const Text& name);
bool has_attribute(const Any& object, const Text& name);

/// `object.name(arguments...)`.
template <class... Arguments>
nb::object call_method(nb::handle object, const Text& name, const Arguments&... arguments) {
  return object.attr(nb::handle(name.ptr()))(to_python(arguments)...);
}

}  // namespace fernwick

template <>
struct std::hash<fernwick::Text> {
  std::size_t operator()(const fernwick::Text& text) const { return text.hash(); }
};

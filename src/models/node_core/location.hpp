#pragma once

#include "support/containers.hpp"

namespace fernwick {

/// A position in the source, as Python sees it. It keeps whatever values it is given.
struct SourceLocation {
  Any line, column, length;

  Dict to_dict() const;
  Text str() const;

  static constexpr auto fields =
      Fields{field("line", &SourceLocation::line).typed("int"),
             field("column", &SourceLocation::column).typed("int"),
             field("length", &SourceLocation::length).typed("int | None").defaulted()};
};

/// A `SourceLocation` or None. The Python object is made only when Python asks for it.
class Location : public Handle {
 public:
  static constexpr bool allows_none = true;
  static constexpr auto python_name = OptRef<SourceLocation>::python_name;

  using Present = Ref<SourceLocation>;

  Location() = default;
  Location(int line, int column) : line_(line), column_(column) {}

  explicit operator bool() const { return ptr() || line_ != absent; }
  bool is_none() const { return !*this; }

  /// 0 when there is no location.
  int line() const { return ptr() ? from_python<int>(object().line.get()) : std::max(line_, 0); }
  int column() const { return ptr() ? from_python<int>(object().column.get()) : column_; }
  /// The line as it was given, which a caller may have made any value; None when there is no location.
  nb::object line_value() const {
    if (ptr()) return object().line.to_python();
    if (line_ == absent) return nb::none();
    return nb::int_(line_);
  }

  /// Keeps the place as numbers, without its object, when nothing else holds the object and it holds no more
  /// than a line and a column: whether the handle holds no object now.
  bool compact();

  /// The location's map, or None.
  nb::object plain() const;
  /// "Line 3, Column 8", or "None".
  Text str() const { return str_of(*this); }

  nb::object to_python() const;
  static bool accepts(nb::handle value) { return OptRef<SourceLocation>::accepts(value); }
  static Location adopt(nb::handle value);
  static std::string_view expected() { return "SourceLocation"; }

 private:
  static constexpr int absent = -1;
  const SourceLocation& object() const { return *static_cast<const SourceLocation*>(payload_of(ptr())); }

  int line_ = absent;
  int column_ = 0;
};

void bind_location(nb::module_& module);

}  // namespace fernwick

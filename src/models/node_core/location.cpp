/*
 * Converts a location between its two forms: a pair of numbers inside the handle, and a
 * `SourceLocation` object that Python can hold. `to_python` moves from the first to the second,
 * and `compact` goes back when nothing would be lost.
 */
#include "models/node_core/location.hpp"

#include "support/bind.hpp"
#include "support/collector.hpp"

namespace fernwick {

Dict SourceLocation::to_dict() const {
  Dict map{{"line"_t, line}, {"column"_t, column}};
  if (!length.is_none()) map.set("length"_t, length);
  return map;
}

Text SourceLocation::str() const {
  std::string text = concat("Line ", str_of(line), ", Column ", str_of(column));
  if (!length.is_none()) text += concat(" (length ", str_of(length), ')');
  return Text(text);
}

nb::object Location::plain() const {
  if (is_none()) return nb::none();
  return (ptr() ? object().to_dict() : SourceLocation{line_, column_}.to_dict()).to_python();
}

bool Location::compact() {
  if (!ptr()) return true;
  const SourceLocation& at = object();
  if (collector::references(object_) != 1 || !at.length.is_none() || !is_exact_int(at.line.get()) ||
      !is_exact_int(at.column.get()))
    return false;
  int line = 0, column = 0;
  // A negative line is refused because -1 marks an absent location. Nothing is changed until both
  // numbers have been read.
  if (!nb::try_cast(at.line.get(), line) || !nb::try_cast(at.column.get(), column) || line < 0) return false;
  object_.reset();
  line_ = line;
  column_ = column;
  return true;
}

nb::object Location::to_python() const {
  // The object is kept, so the next call hands out the same one, and from then on it outranks the
  // two numbers.
  if (!ptr() && line_ != absent) object_ = make<SourceLocation>({line_, column_}).to_python();
  return Handle::to_python();
}

Location Location::adopt(nb::handle value) {
  Location location;
  if (!value.is_none()) location.object_ = nb::borrow(value);
  return location;
}

void bind_location(nb::module_& module) {
  bind_record<SourceLocation>(module, "SourceLocation",
                              "Where a construct begins. Lines and columns count from 1.")
      .def("__str__", &SourceLocation::str);
}

}  // namespace fernwick

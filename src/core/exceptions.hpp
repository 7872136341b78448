#pragma once

#include "models/node_core/location.hpp"

namespace fernwick {

/// A new `ParseError`. `location` is anything with a line and a column, or None.
nb::object make_parse_error(std::string_view message, const Any& location);

[[noreturn]] inline void throw_parse_error(std::string_view message, const Location& location) {
  throw_exception(make_parse_error(message, location));
}

bool is_parse_error(const nb::python_error& error);

/// Gives a `ParseError` that has no place the place `at`. Any other error, or one with a place, is left.
void locate(const Any& error, const Location& at);

/// Runs `work`, and gives the `ParseError` that it raised, or None.
Any error_of(auto&& work) {
  try {
    work();
    return {};
  } catch (const nb::python_error& error) {
    if (!is_parse_error(error)) throw;
    return error.value();
  }
}

}  // namespace fernwick

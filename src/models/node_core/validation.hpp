#pragma once

#include "support/containers.hpp"

namespace fernwick {

/// The messages of a validation, in the order they were found.
struct ValidationResult {
  List<Any> errors, warnings;

  bool is_valid() const { return errors.empty(); }
  Dict to_dict() const {
    return {{"is_valid"_t, is_valid()}, {"errors"_t, errors}, {"warnings"_t, warnings}};
  }

  static constexpr auto fields = Fields{field("errors", &ValidationResult::errors).typed("list[str]"),
                                        field("warnings", &ValidationResult::warnings).typed("list[str]")};
};

void bind_validation(nb::module_& module);

}  // namespace fernwick

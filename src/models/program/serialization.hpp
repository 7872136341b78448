#pragma once

#include "support/schema.hpp"

namespace fernwick {

/// What a program's `to_dict` writes at its top level. Any object with these attributes will do.
struct SerializationConfig {
  bool include_source_locations = true;
  bool include_metadata = true;

  static constexpr auto fields =
      Fields{field("include_source_locations", &SerializationConfig::include_source_locations).defaulted(),
             field("include_metadata", &SerializationConfig::include_metadata).defaulted()};
};

}  // namespace fernwick

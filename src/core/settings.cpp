#include "core/settings.hpp"

#include "support/bind.hpp"

using namespace fernwick;

namespace {

struct SerializationConfig {
  bool include_source_locations = true;
  bool include_metadata = true;

  static constexpr auto fields =
      Fields{field("include_source_locations", &SerializationConfig::include_source_locations).defaulted(),
             field("include_metadata", &SerializationConfig::include_metadata).defaulted()};
};

}  // namespace

NB_MODULE(fernwick_plugins_core, module) {
  module.doc() = "The settings of parsing and of serialisation.";

  nb::enum_<ErrorRecoveryMode>(module, "ErrorRecoveryMode", "What the parser does at an error.")
      .value("FAIL_FAST", ErrorRecoveryMode::FailFast, "Raise the first error.")
      .value("COLLECT_ALL", ErrorRecoveryMode::CollectAll, "Record it and go on with the next statement.");
  bind_record<SerializationConfig>(module, "SerializationConfig",
                                   "What a program's `to_dict` writes at its top level.");
}

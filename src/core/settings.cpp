#include "core/settings.hpp"

#include "support/bind.hpp"

using namespace fernwick;

NB_MODULE(fernwick_plugins_core, module) {
  module.doc() = "The settings of parsing and of serialisation.";
  // The program model reads its own serialisation settings; they are offered here too.
  module.attr("SerializationConfig") = imported("fernwick.models.program", "SerializationConfig");

  nb::enum_<ErrorRecoveryMode>(module, "ErrorRecoveryMode", "What the parser does at an error.")
      .value("FAIL_FAST", ErrorRecoveryMode::FailFast, "Raise the first error.")
      .value("COLLECT_ALL", ErrorRecoveryMode::CollectAll, "Record it and go on with the next statement.");
}

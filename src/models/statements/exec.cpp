/*
 * Binds the EXEC CICS and EXEC DLI nodes into the caller's module, after importing their base
 * module.
 */
#include "models/statements/exec.hpp"

#include "models/statements/binding.hpp"

namespace fernwick {

void bind_exec_statements(nb::module_& module) {
  import_modules({"fernwick.models.statements.base"});
  bind_statement<ExecCicsStatement>(module, "ExecCicsStatement", "An EXEC CICS block.");
  bind_statement<ExecImsStatement>(module, "ExecImsStatement", "An EXEC DLI block.");
}

}  // namespace fernwick

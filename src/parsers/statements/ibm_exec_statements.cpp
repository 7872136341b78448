#include "models/statements/exec.hpp"

using namespace fernwick;

NB_MODULE(fernwick_parsers_statements_ibm_exec_statements, module) {
  module.doc() = "EXEC CICS and EXEC DLI: their nodes and their parsers.";
  bind_exec_statements(module);
}

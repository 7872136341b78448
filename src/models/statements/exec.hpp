#pragma once

#include "models/statements/base.hpp"

// EXEC CICS and EXEC DLI. Python finds them in `fernwick.parsers.statements.ibm_exec_statements`.
namespace fernwick {

struct ExecCicsStatement : Statement<"EXEC-CICS"> {
  using Statement::Statement;

  OptText cics_command = ""_t;  ///< The first word, upper-cased.
  OptText cics_text = ""_t;     ///< The rest, as written, on one line.
  Dict options;                 ///< From each upper-cased option to what its parentheses hold, or to "".

  static constexpr auto fields = Fields{field("cics_command", &ExecCicsStatement::cics_command),
                                        field("cics_text", &ExecCicsStatement::cics_text),
                                        field("options", &ExecCicsStatement::options)};
};

struct ExecImsStatement : Statement<"EXEC-IMS"> {
  using Statement::Statement;

  OptText ims_command = ""_t;  ///< The first word, upper-cased.
  OptText ims_text = ""_t;     ///< The rest, as written, on one line.
  List<Text> arguments;        ///< The names inside the options' parentheses.

  static constexpr auto fields = Fields{field("ims_command", &ExecImsStatement::ims_command),
                                        field("ims_text", &ExecImsStatement::ims_text),
                                        field("arguments", &ExecImsStatement::arguments)};
};

void bind_exec_statements(nb::module_& module);

}  // namespace fernwick

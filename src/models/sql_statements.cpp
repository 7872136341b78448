/*
 * Reduces SQL text to its bare code and exposes the SQL node classes to Python. The stripping
 * function is a single scan without state between calls, and the module offers it to Python under
 * a name with a leading underscore.
 */
#include "models/sql_statements.hpp"

#include "models/statements/binding.hpp"

namespace fernwick {

std::string strip_sql_literals_and_comments(std::string_view sql) {
  struct Span {
    std::string_view opener, closer;
  };
  // No opener is the start of another, so the order of the entries does not matter. A line comment
  // takes its newline with it.
  static constexpr Span spans[] = {{"'", "'"}, {"\"", "\""}, {"--", "\n"}, {"/*", "*/"}};

  std::string code;
  for (std::size_t at = 0; at < sql.size();) {
    const std::string_view rest = sql.substr(at);
    const auto span = std::ranges::find_if(
        spans, [&](const Span& candidate) { return rest.starts_with(candidate.opener); });
    // Two hyphens can also stand inside the name of a host variable.
    const bool inside_name = rest.starts_with("--") && at > 0 && is_word_char(sql[at - 1]);
    // Ordinary characters are copied one at a time; for hyphens within a name this copies the
    // first and looks at the second afresh.
    if (span == std::end(spans) || inside_name) {
      code += sql[at++];
    } else {
      // The blank keeps the words on both sides apart. A doubled quote needs no special case:
      // 'a''b' is read as two literals and leaves two blanks.
      code += ' ';
      at += std::min(rest.find(span->closer, span->opener.size()), rest.size()) + span->closer.size();
    }
  }
  return code;
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_models_sql_statements, module) {
  module.doc() = "The nodes of EXEC SQL blocks.";
  import_modules({"fernwick.models.statements.base"});

  // The same array serves as names and values. It is indexed by the enum's number, so both must
  // keep the same order.
  bind_text_enum<SQLStatementType>(module, "SQLStatementType",
                                   "The kind of an SQL statement. A member equals its name.", sql_type_names,
                                   sql_type_names);

  bind_record<DB2ColumnDefinition>(module, "DB2ColumnDefinition",
                                   "A column of a DECLARE TABLE, with its COBOL type.");
  // The host-variable report holds these nodes, and must travel between processes.
  const auto copies = [](auto type, auto construct_blank) { allow_detached_copies(type, construct_blank); };
  // This class is bound before the three below, which name it as their base.
  copies(bind_statement<ExecSQLStatement>(module, "ExecSQLStatement", "An EXEC SQL block."),
         [](void* place) { construct<ExecSQLStatement>(place, Location()); });
  copies(bind_statement<FetchStatement, ExecSQLStatement>(module, "FetchStatement", "An SQL FETCH."),
         [](void* place) { construct<FetchStatement>(place, Location()); });
  copies(bind_statement<DeclareCursorStatement, ExecSQLStatement>(module, "DeclareCursorStatement",
                                                                  "An SQL DECLARE CURSOR."),
         [](void* place) { construct<DeclareCursorStatement>(place, Location()); });
  copies(bind_statement<DeclareTableStatement, ExecSQLStatement>(module, "DeclareTableStatement",
                                                                 "An SQL DECLARE TABLE."),
         [](void* place) { construct<DeclareTableStatement>(place, Location()); });

  module.def(
      "_strip_sql_literals_and_comments",
      [](const Text& sql) { return Text(strip_sql_literals_and_comments(sql)); }, "sql"_a);
}

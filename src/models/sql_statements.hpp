#pragma once

#include "models/statements/base.hpp"

namespace fernwick {

enum class SQLStatementType {
  Select,
  Insert,
  Update,
  Delete,
  Merge,
  DeclareCursor,
  DeclareTable,
  Open,
  Fetch,
  Close,
  Commit,
  Rollback,
  Include,
  Whenever,
  Set,
  Call,
  Prepare,
  Execute,
  Other,
};

/// Each type's name in Python, which is also its value there.
inline constexpr const char* sql_type_names[] = {
    "SELECT", "INSERT", "UPDATE",  "DELETE",  "MERGE",    "DECLARE_CURSOR", "DECLARE_TABLE",
    "OPEN",   "FETCH",  "CLOSE",   "COMMIT",  "ROLLBACK", "INCLUDE",        "WHENEVER",
    "SET",    "CALL",   "PREPARE", "EXECUTE", "OTHER"};

constexpr std::string_view name_of(SQLStatementType type) { return sql_type_names[static_cast<int>(type)]; }

/// An EXEC SQL block, in the PROCEDURE division or as a child of a section of the DATA division.
/// Names are as written, host variables without their colon.
struct ExecSQLStatement : Statement<"EXEC-SQL"> {
  explicit ExecSQLStatement(Location at, SQLStatementType type = SQLStatementType::Other)
      : Statement(std::move(at)), sql_type(type) {}

  SQLStatementType sql_type;
  OptText sql_text;  ///< What stands between EXEC SQL and END-EXEC, on one line and without comments.
  /// Each table once. The one that an INSERT, UPDATE, DELETE or MERGE changes comes first.
  List<Text> tables;
  /// Those of `tables` that a query inside the statement reads; they are not changed by being here.
  List<Text> source_tables;
  OptText cursor_name;
  List<Text> host_variables;  ///< Each once, in text order, INTO variables included.
  List<Text> into_variables;

  using Self = ExecSQLStatement;
  static constexpr auto fields = Fields{field("sql_type", &Self::sql_type),
                                        field("sql_text", &Self::sql_text),
                                        field("tables", &Self::tables),
                                        field("source_tables", &Self::source_tables),
                                        field("cursor_name", &Self::cursor_name),
                                        field("host_variables", &Self::host_variables),
                                        field("into_variables", &Self::into_variables)};
};

struct FetchStatement : ExecSQLStatement {
  explicit FetchStatement(Location at) : ExecSQLStatement(std::move(at), SQLStatementType::Fetch) {}
};

struct DeclareCursorStatement : ExecSQLStatement {
  explicit DeclareCursorStatement(Location at)
      : ExecSQLStatement(std::move(at), SQLStatementType::DeclareCursor) {}
};

/// A column of a DECLARE TABLE, with the COBOL type that DCLGEN would give it.
struct DB2ColumnDefinition {
  Text name;
  OptText sql_type;
  bool nullable = true;
  OptText cobol_picture;
  OptText cobol_usage = "DISPLAY"_t;

  Dict to_dict() const { return map_of(*this); }

  using Self = DB2ColumnDefinition;
  static constexpr auto fields =
      Fields{field("name", &Self::name), field("sql_type", &Self::sql_type).defaulted(),
             field("nullable", &Self::nullable).defaulted(),
             field("cobol_picture", &Self::cobol_picture).defaulted(),
             field("cobol_usage", &Self::cobol_usage).defaulted()};
};

struct DeclareTableStatement : ExecSQLStatement {
  explicit DeclareTableStatement(Location at)
      : ExecSQLStatement(std::move(at), SQLStatementType::DeclareTable) {}

  OptText table_name;
  List<DB2ColumnDefinition> columns;

  static constexpr auto fields = Fields{field("table_name", &DeclareTableStatement::table_name),
                                        field("columns", &DeclareTableStatement::columns)};
};

/// SQL text with each string literal and each comment turned into one blank.
std::string strip_sql_literals_and_comments(std::string_view sql);

}  // namespace fernwick

#pragma once

#include "models/sql_statements.hpp"
#include "parsers/statements/exec_block.hpp"

// We do not parse SQL. We find in it what the analyses need: tables, cursors, host variables and columns.
namespace fernwick {

/// A name and its qualifiers, joined by periods, such as `PAYROLL.EMP`. Moves `index` past it.
/// None when no name stands there.
Text read_qualified_name(const ExecBlock& sql, std::size_t& index);

/// Fills `tables` and `source_tables`.
void find_tables(const ExecBlock& sql, ExecSQLStatement& statement);

/// The columns between the parentheses that open at `opening`.
List<DB2ColumnDefinition> read_columns(const ExecBlock& sql, std::size_t opening);

}  // namespace fernwick

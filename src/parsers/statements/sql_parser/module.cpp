/*
 * Turns an EXEC SQL block into a statement node. parse_exec_sql picks a builder by the first word,
 * and the builder fills in what is particular to its statement, such as a cursor name or the
 * columns of a table. The full text, the tables and the host variables are then added to whichever
 * node comes back.
 */
#include <unordered_set>

#include "parsers/statements/sql_parser/sql.hpp"
#include "parsers/statements/verb_parser.hpp"

namespace fernwick {
namespace {

using Type = SQLStatementType;

// The position of a name in sql_type_names is used as the enumerator's value, so both must keep
// the same order. A statement that opens with WITH or a parenthesis counts as a query.
Type type_of(const ExecBlock& sql) {
  if (sql.is(0, "WITH", "(")) return Type::Select;
  for (int type = 0; const char* name : sql_type_names) {
    if (sql.is(0, name)) return static_cast<Type>(type);
    ++type;
  }
  return Type::Other;
}

// DECLARE name [options] CURSOR ... | DECLARE name TABLE (columns)
Ref<ExecSQLStatement> declaration(const ExecBlock& sql) {
  std::size_t i = 1;
  const Text name = read_qualified_name(sql, i);
  if (sql.is(i, "TABLE") && sql[i + 1].is(Word::LeftParen)) {
    auto table = make<DeclareTableStatement>(sql.location);
    table->table_name = name;
    // With this entry the list is no longer empty, and parse_exec_sql does not search the
    // declaration for tables.
    table->tables.append(name);
    table->columns = read_columns(sql, i + 1);
    return table;
  }
  while (sql.is(i, "NO", "SCROLL", "ASENSITIVE", "INSENSITIVE", "SENSITIVE", "STATIC", "DYNAMIC")) ++i;
  // Any other DECLARE becomes a plain statement, and the name read above is dropped.
  if (!sql.is(i, "CURSOR")) return make<ExecSQLStatement>(sql.location);
  auto cursor = make<DeclareCursorStatement>(sql.location);
  cursor->cursor_name = name;
  return cursor;
}

// FETCH [orientation] [FROM] cursor [FOR n ROWS] [INTO ... | USING ...]: the last word before those phrases.
Ref<ExecSQLStatement> fetch(const ExecBlock& sql) {
  auto statement = make<FetchStatement>(sql.location);
  std::size_t end = 1;
  while (end < sql.size() && !sql.is(end, "FOR", "INTO", "USING")) ++end;
  // In FETCH NEXT FROM C1 INTO :A the search stops at INTO, and the word before it is C1. A bare
  // FETCH gets no cursor name.
  if (end > 1) statement->cursor_name = sql[end - 1].text();
  return statement;
}

Ref<ExecSQLStatement> other_statement(const ExecBlock& sql) {
  auto statement = make<ExecSQLStatement>(sql.location, type_of(sql));
  if (sql.is(0, "OPEN", "CLOSE") && sql.is_word(1)) statement->cursor_name = sql[1].text();
  // A positioned UPDATE or DELETE names its cursor in WHERE CURRENT OF C1. The bound makes sure
  // that a token follows OF.
  for (std::size_t i = 0; i + 2 < sql.size(); ++i) {
    if (sql.is(i, "CURRENT") && sql.is(i + 1, "OF")) statement->cursor_name = sql[i + 2].text();
  }
  return statement;
}

// A host variable is :name or :structure.name, and goes by the name. Those that receive a value follow INTO,
// or stand before the equals sign of a SET or a GET DIAGNOSTICS.
void find_host_variables(const ExecBlock& sql, ExecSQLStatement& statement) {
  // Two sets, because a variable may first be read and only later receive a value: it must still
  // reach into_variables, and each list holds a name once.
  std::unordered_set<Text> seen, receiving;
  const bool assigns = sql.is(0, "SET", "GET");
  bool in_into_list = false;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (!sql[i].is(Word::Colon) || !sql.is_word(i + 1)) {
      // Commas and INDICATOR keep the list going between variables; any other token that is not
      // part of a variable ends it.
      in_into_list = sql.is(i, "INTO") || (in_into_list && sql.is(i, ",", "INDICATOR"));
      continue;
    }
    // The first target's colon is token 1 in SET :A = 1 and token 2 in GET DIAGNOSTICS :A =
    // ROW_COUNT. Later targets follow a comma, which keeps a comparison inside an expression from
    // counting.
    const bool starts_assignment = i <= 2 || sql.is(i - 1, ",");
    // Moves to the last name, so :EMP.SALARY yields SALARY. A blank after the period ends the
    // variable.
    for (++i; sql[i + 1].is(Word::Period) && sql.is_word(i + 2) && !sql[i + 2].follows_blank;) i += 2;
    const Text name = sql[i].text();
    if (seen.insert(name).second) statement.append_operand(statement.host_variables, name);
    const bool receives = in_into_list || (assigns && starts_assignment && sql.is(i + 1, "="));
    if (receives && receiving.insert(name).second) statement.into_variables.append(name);
  }
}

}  // namespace

Ref<ASTNode> parse_exec_sql(Reader& in) {
  const ExecBlock sql(in);
  const auto statement = sql.is(0, "DECLARE") ? declaration(sql)
                         : sql.is(0, "FETCH") ? fetch(sql)
                                              : other_statement(sql);
  statement->set_operand(statement->sql_text, sql.text(0, sql.size()));
  if (statement->tables.empty()) find_tables(sql, *statement);
  // The colon of WHENEVER ... GO TO :label marks a paragraph.
  if (statement->sql_type != Type::Whenever) find_host_variables(sql, *statement);
  return in.end(statement);
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_statements_sql_parser, module) {
  module.doc() = "The parser of EXEC SQL.";
  import_for_parsers({"fernwick.models.sql_statements"});
  bind_parser<Word::Exec, parse_exec_sql, at_exec<Word::Sql, Word::Sqlims>>(module, "ExecSqlStatementParser",
                                                                            "Parser for EXEC SQL blocks.");
}

/*
 * Finds the tables that an SQL statement names by following keywords instead of parsing.
 * TableFinder walks the tokens once, with one Level for each open parenthesis. follow_clause sets
 * what the innermost level expects next, and read_table uses up that expectation when a name
 * arrives. Names defined by WITH are recorded on the way, so that later uses of them are not taken
 * for tables.
 */
#include <unordered_set>

#include "parsers/statements/sql_parser/sql.hpp"

namespace fernwick {
namespace {

class TableFinder {
 public:
  TableFinder(const ExecBlock& block, ExecSQLStatement& found) : sql(block), statement_(found) {}

  void run() {
    for (std::size_t i = 0; i < sql.size(); ++i) {
      check_interrupt();
      if (sql[i].is(Word::LeftParen)) {
        // A parenthesis where a table belongs holds a query or a join.
        const Expected inside = std::exchange(levels_.back().expected, Expected::Nothing);
        // The new level takes over the expectation, so A in FROM (A JOIN B ...) is read as a
        // source. The outer level gives it up, so a correlation name after the closing parenthesis
        // is not taken for a table.
        levels_.push_back({.is_query = inside == Expected::Source,
                           .in_from = inside == Expected::Source,
                           .expected = inside});
      } else if (sql[i].is(Word::RightParen)) {
        // The outermost level stays even when a parenthesis has no partner, since levels_.back()
        // needs one.
        if (levels_.size() > 1) levels_.pop_back();
      } else if (sql[i].is(Word::Colon)) {
        // A host variable is no table: its name is skipped along with the colon.
        levels_.back().expected = Expected::Nothing;
        ++i;
      } else if (!follow_clause(i) && levels_.back().expected != Expected::Nothing) {
        read_table(i);
      }
    }
  }

 private:
  enum class Expected { Nothing, Source, Target };

  // What is known inside one pair of parentheses.
  struct Level {
    bool is_query = false;  ///< FROM also occurs in EXTRACT, TRIM, FETCH and PREPARE.
    bool in_from = false;
    bool in_with = false;
    Expected expected = Expected::Nothing;
  };

  // Follows the keywords that say what comes next. False when the token is not one of them.
  bool follow_clause(std::size_t i) {
    Level& level = levels_.back();
    // UPDATE and DELETE count as verbs only at the start or next to a parenthesis; the UPDATE in
    // FOR UPDATE OF does not.
    const bool opens = i == 0 || sql[i - 1].is(Word::LeftParen, Word::RightParen);
    if (sql.is(i, "SELECT")) {
      // Replacing the whole level also clears in_from, so commas in the select list announce no
      // tables.
      level = {.is_query = true};
    } else if (sql.is(i, "FROM") && sql.is(i - 1, "DELETE")) {
      level = {.expected = Expected::Target};
    } else if (sql.is(i, "INTO") && sql.is(i - 1, "INSERT", "MERGE")) {
      level = {.expected = Expected::Target};
    } else if (opens &&
               (sql.is(i, "UPDATE", "TRUNCATE") || (sql.is(i, "DELETE") && !sql.is(i + 1, "FROM")))) {
      level = {.expected = Expected::Target};
    } else if (sql.is(i, "TABLE") &&
               sql.is(i - 1, "LOCK", "CREATE", "ALTER", "DROP", "TEMPORARY", "TRUNCATE", "REFRESH")) {
      level.expected = Expected::Target;
    } else if ((sql.is(i, "FROM") && level.is_query && !sql.is(i - 1, "DISTINCT")) ||
               (sql.is(i, "JOIN", ",") && level.in_from)) {
      level.in_from = true;
      level.expected = Expected::Source;
    } else if (sql.is(i, "USING") && sql.is(0, "MERGE") && levels_.size() == 1) {
      level.expected = Expected::Source;
    } else if (sql.is(i, "WITH") || (sql.is(i, ",") && level.in_with)) {
      // The token after the name tells WITH X AS (...) or WITH X (A) AS (...) from phrases such as
      // WITH UR. While in_with holds, a comma brings the next named query.
      level = {.in_with = sql.is(i + 2, "AS", "(")};
      if (level.in_with) expressions_.insert(sql[i + 1].text().upper());
    } else if (sql.is(i, "WHERE", "GROUP", "HAVING", "ORDER", "FETCH", "UNION", "EXCEPT", "INTERSECT",
                      "OPTIMIZE", "VALUES", "SET", "INTO", "LIMIT") ||
               (sql.is(i, "FOR") && !sql.is(i + 1, "SYSTEM_TIME", "BUSINESS_TIME"))) {
      // is_query must survive, because INTO may come before FROM, as in SELECT A INTO :B FROM T.
      level = {.is_query = level.is_query};
    } else {
      return false;
    }
    return true;
  }

  void read_table(std::size_t& i) {
    // Returning here leaves the expectation in place for the token that follows.
    if (sql.is(i, "FINAL", "NEW", "OLD", "ONLY") && sql.is(i + 1, "TABLE", "(")) return;
    const bool is_source = std::exchange(levels_.back().expected, Expected::Nothing) == Expected::Source;
    std::size_t end = i;
    const Text name = read_qualified_name(sql, end);
    if (name.is_none()) return;
    // The loop in run adds 1 and so goes on just past the name.
    i = end - 1;
    const Text key = name.upper();
    // F(X) after FROM is a table function, but in INSERT INTO T (A, B) the parenthesis opens a
    // column list, so targets are exempt.
    const bool is_function = is_source && sql[end].is(Word::LeftParen);
    if (is_function || expressions_.contains(key)) return;

    // Targets go before sources: MERGE INTO T USING S gives T, S. Names are compared in upper case
    // but stored as first written.
    if (seen_.insert(key).second)
      statement_.tables.insert(is_source ? statement_.tables.size() : targets_++, name);
    if (is_source && read_.insert(key).second) statement_.source_tables.append(name);
  }

  const ExecBlock& sql;
  ExecSQLStatement& statement_;
  // Starts with one level, for the text outside all parentheses.
  std::vector<Level> levels_{1};
  std::unordered_set<Text> expressions_;  ///< The names that a WITH clause gives to queries.
  std::unordered_set<Text> seen_, read_;
  std::size_t targets_ = 0;
};

}  // namespace

Text read_qualified_name(const ExecBlock& sql, std::size_t& index) {
  // In SQL, double quotes delimit a name.
  const auto is_name = [&](std::size_t i) {
    return sql.is_word(i) || sql[i].raw_value.view().starts_with('"');
  };
  // Without a name `index` does not move.
  if (!is_name(index)) return {};
  std::string name(sql[index++].value);
  // A period is taken only when a name follows it.
  for (; sql[index].is(Word::Period) && is_name(index + 1); index += 2)
    name += concat('.', sql[index + 1].value);
  return Text(name);
}

void find_tables(const ExecBlock& sql, ExecSQLStatement& statement) { TableFinder(sql, statement).run(); }

}  // namespace fernwick

/*
 * Turns the column list of a DECLARE TABLE into column definitions with a COBOL picture and usage.
 * read_columns cuts the list at its outer commas, read_column takes one piece apart, and
 * set_cobol_type derives the picture from the type and its size. They share one ExecBlock and pass
 * positions in it.
 */
#include <charconv>

#include "parsers/statements/sql_parser/sql.hpp"

namespace fernwick {
namespace {

// An empty picture means that the column gets a usage and no picture, as REAL does.
struct CobolType {
  std::string_view sql, picture, usage;
};

// As DCLGEN maps them. A `#` stands for the declared length; of a varying column this is the text part.
constexpr CobolType cobol_types[] = {
    {"CHAR", "X(#)", "DISPLAY"},
    {"CHARACTER", "X(#)", "DISPLAY"},
    {"VARCHAR", "X(#)", "DISPLAY"},
    {"GRAPHIC", "G(#)", "DISPLAY-1"},
    {"VARGRAPHIC", "G(#)", "DISPLAY-1"},
    {"BINARY", "X(#)", "DISPLAY"},
    {"VARBINARY", "X(#)", "DISPLAY"},
    {"SMALLINT", "S9(4)", "COMP"},
    {"INTEGER", "S9(9)", "COMP"},
    {"INT", "S9(9)", "COMP"},
    {"BIGINT", "S9(18)", "COMP"},
    {"REAL", "", "COMP-1"},
    {"FLOAT", "", "COMP-2"},
    {"DOUBLE", "", "COMP-2"},
    {"DATE", "X(10)", "DISPLAY"},
    {"TIME", "X(8)", "DISPLAY"},
    {"TIMESTAMP", "X(26)", "DISPLAY"},
};

// from_chars stops at the first character that is no digit, so "7,2" gives 7. When it can read no
// number it leaves the fallback as it was.
int integer_or(const Token& token, int fallback) {
  const std::string_view digits = token.value;
  if (token.is_number()) std::from_chars(digits.data(), digits.data() + digits.size(), fallback);
  return fallback;
}

// `opening` is where the parenthesis of a size would stand, whether or not one is there. A type
// found neither here nor in the table leaves the column without picture and usage.
void set_cobol_type(DB2ColumnDefinition& column, const ExecBlock& sql, std::size_t type,
                    std::size_t opening) {
  const bool has_size = sql[opening].is(Word::LeftParen);
  const auto size = [&](int fallback) {
    return has_size ? integer_or(sql[opening + 1], fallback) : fallback;
  };

  if (sql.is(type, "DECIMAL", "DEC", "NUMERIC")) {
    // Under DECIMAL-POINT IS COMMA the precision and the scale have been read as one number.
    const std::string_view both = sql[opening + 1].value;
    // In DECIMAL(7, 2) the tokens after the parenthesis are 7, the separator and 2, so the scale
    // stands three past `opening`.
    int scale = has_size && sql[opening + 2].is(Word::Separator) ? integer_or(sql[opening + 3], 0) : 0;
    if (const auto comma = both.find(','); has_size && comma != both.npos)
      std::from_chars(both.data() + comma + 1, both.data() + both.size(), scale);
    // The precision counts all digits: (7, 2) gives S9(5)V9(2). With (3, 3) no whole digits
    // remain, and the picture is SV9(3) without a 9(0). No size at all means precision 5 and scale
    // 0.
    const std::int64_t whole = std::int64_t{size(5)} - scale;
    column.cobol_picture = Text(concat('S', whole > 0 ? concat("9(", whole, ')') : "", 'V',
                                       scale > 0 ? concat("9(", scale, ')') : ""));
    column.cobol_usage = "COMP-3"_t;
    return;
  }
  const auto known = std::ranges::find_if(
      cobol_types, [&](const CobolType& candidate) { return sql.is(type, candidate.sql); });
  if (known == std::end(cobol_types)) return;
  std::string picture(known->picture);
  // CHAR(10) becomes X(10), and CHAR without a size X(1). Pictures without a `#` ignore the
  // declared size.
  if (const auto length = picture.find('#'); length != picture.npos)
    picture.replace(length, 1, std::to_string(size(1)));
  if (!picture.empty()) column.cobol_picture = Text(picture);
  column.cobol_usage = Text(known->usage);
}

// name type [VARYING] [(size [, scale])] ... [NOT NULL] ...
Ref<DB2ColumnDefinition> read_column(const ExecBlock& sql, std::size_t first, std::size_t last) {
  // One VARYING or PRECISION may stand between the type and its size: the comparison adds 1 when
  // it does, so CHAR VARYING(20) finds its parenthesis too.
  const std::size_t type = first + 1, opening = type + 1 + sql.is(type + 1, "VARYING", "PRECISION");
  const std::size_t end_of_type = sql[opening].is(Word::LeftParen) ? sql.closing(opening) + 1 : opening;
  DB2ColumnDefinition column{.name = sql[first].text(),
                             .sql_type = sql.text(type, std::min(end_of_type, last)).upper()};
  for (std::size_t i = type; i < last; ++i) column.nullable &= !(sql.is(i, "NOT") && sql.is(i + 1, "NULL"));
  set_cobol_type(column, sql, type, opening);
  return make<DB2ColumnDefinition>(std::move(column));
}

}  // namespace

List<DB2ColumnDefinition> read_columns(const ExecBlock& sql, std::size_t opening) {
  List<DB2ColumnDefinition> columns;
  const std::size_t closing = sql.closing(opening);
  // The step at `closing` stores the last column, which no comma follows; `first` then lies past
  // `closing` and the loop ends.
  for (std::size_t first = opening + 1, i = first; first < closing; ++i) {
    if (i < closing && sql[i].is(Word::LeftParen)) {
      // Jumps over a nested pair, so that the comma in DECIMAL(7, 2) does not split the column.
      i = sql.closing(i);
    } else if (i >= closing || sql[i].is(Word::Separator)) {
      // A piece of fewer than two tokens cannot hold both a name and a type, and is dropped.
      if (i > first + 1) columns.append(read_column(sql, first, std::min(i, closing)));
      first = i + 1;
    }
  }
  return columns;
}

}  // namespace fernwick

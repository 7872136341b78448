#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// The column areas, comment lines and continuation lines of COBOL source. Columns count from 1.
namespace fernwick {

inline constexpr int indicator_column = 7;
inline constexpr int area_b_column = 12;
inline constexpr int last_code_column = 72;

/// A line of code, with the lines that continue it joined on.
struct CodeLine {
  /// Where a stretch of `text` came from.
  struct Piece {
    std::size_t offset;
    int line, column;
  };

  std::string_view text;
  std::vector<Piece> pieces;
  std::string_view whole;  ///< The first line as it was given, sequence area and all.
  bool starts_in_area_a = false;
  bool is_malformed = false;  ///< Its indicator is none that COBOL knows.
};

/// Hands out the code of a text, line by line. The text is in fixed format, as the compiler reads it, unless
/// its lines as a whole show that it is not: then it has no areas, and whatever stands as far left as its
/// first line of code counts as Area A. A `>>SOURCE FORMAT` directive before the first line of code names
/// the format, and one anywhere switches it; other directives are handed out as lines of their own.
///
/// A debugging line, with D in the indicator area, is a comment until `set_debugging(true)`, and then code.
class SourceLines {
 public:
  explicit SourceLines(std::string_view source);

  /// Null at the end. Valid until the next call.
  const CodeLine* next();

  bool is_fixed() const { return is_fixed_; }
  /// Whether every byte of the text is ASCII, and so takes a column.
  bool is_ascii() const { return is_ascii_; }

  /// Whether the debugging lines from the next line handed out on are code, as under WITH DEBUGGING MODE.
  void set_debugging(bool is_code) { debugging_ = is_code; }

 private:
  struct Line {
    std::string_view whole, code;
    int number = 0;
    int column = 1;   ///< Of the first character of `code`.
    int indent = 0;   ///< The column of the first character that is not blank, with tabs expanded.
    int padding = 0;  ///< Blanks that the line lacks to reach the right margin.
    char indicator = ' ';
  };

  /// Where the reading of a line started, so that it can be read again.
  struct Mark {
    int lines_read = 0;
    bool is_fixed = true, measures_area = false;
    int area_b = area_b_column;
  };

  bool read_line(Line& line);
  void split_fixed(Line& line) const;
  void join_continuations(const Line& first);

  std::vector<std::string_view> lines_;  ///< Every line of the text, as it was given.
  bool is_ascii_ = true;
  bool is_plain_ = true;  ///< ASCII without a tab: each byte is one column.
  int lines_read_ = 0;
  bool is_fixed_ = true;
  bool measures_area_ = false;  ///< Until the first line of code after a switch to free format.
  int area_b_ = area_b_column;

  bool debugging_ = false;
  /// The reading of the line after the current one: whether it passed a debugging line, and what it took
  /// debugging lines for. When that has changed since, the line is read again.
  Mark upcoming_mark_;
  bool upcoming_passed_debugging_ = false, upcoming_read_debugging_ = false;

  Line upcoming_;
  bool has_upcoming_ = false;
  CodeLine current_;
  std::string joined_;
};

/// A CBL or PROCESS line, which may begin in the sequence area.
bool is_compiler_options(std::string_view line);

constexpr bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1a'; }

/// Whether a byte of UTF-8 begins a character, and so takes a column.
constexpr bool takes_column(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }
/// Whether every byte is ASCII, and so takes a column.
bool is_ascii_text(std::string_view text);
/// Whether every byte is one column: none is a tab or part of a character of several bytes.
bool is_plain(std::string_view text);

/// The text from its first character that is not blank.
inline std::string_view skip_blanks(std::string_view text) {
  std::size_t at = 0;
  while (text.size() - at >= 8 && std::memcmp(text.data() + at, "        ", 8) == 0) at += 8;
  while (at < text.size() && is_blank(text[at])) ++at;
  return text.substr(at);
}
/// The word that a text starts with; empty when it starts with something else.
std::string_view leading_word(std::string_view text);

}  // namespace fernwick

#pragma once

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

/// Hands out the code of a text, line by line. The text is in fixed format unless its first line of code
/// cannot be; then it has no areas, and whatever stands as far left as that line counts as Area A. A
/// `>>SOURCE FORMAT` directive switches the format; other directives are handed out as lines of their own.
class SourceLines {
 public:
  explicit SourceLines(std::string_view source);

  /// Null at the end. Valid until the next call.
  const CodeLine* next();

  bool is_fixed() const { return is_fixed_; }

 private:
  struct Line {
    std::string_view whole, code;
    int number = 0;
    int column = 1;   ///< Of the first character of `code`.
    int indent = 0;   ///< The column of the first character that is not blank, with tabs expanded.
    int padding = 0;  ///< Blanks that the line lacks to reach the right margin.
    char indicator = ' ';
  };

  bool read_line(Line& line);
  void split_fixed(Line& line) const;
  void join_continuations(const Line& first);

  std::string_view rest_;
  int lines_read_ = 0;
  bool is_fixed_ = true;
  bool measures_area_ = false;  ///< Until the first line of code after a switch to free format.
  int area_b_ = area_b_column;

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

/// The text from its first character that is not blank.
std::string_view skip_blanks(std::string_view text);
/// The word that a text starts with; empty when it starts with something else.
std::string_view leading_word(std::string_view text);

}  // namespace fernwick

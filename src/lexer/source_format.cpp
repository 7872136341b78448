#include "lexer/source_format.hpp"

#include <cstring>
#include <optional>
#include <utility>

#include "lexer/words.hpp"
#include "support/strings.hpp"

namespace fernwick {
namespace {

constexpr int tab_width = 8;
constexpr int area_a_width = 4;
constexpr std::size_t sequence_width = indicator_column - 1;

// CR, LF and CR LF each end a line.
std::string_view take_line(std::string_view& rest) {
  std::size_t end = std::min(rest.find('\n'), rest.size());
  std::size_t next = end + 1;
  if (const std::size_t cr = rest.substr(0, end).find('\r'); cr != rest.npos) {
    next = cr + 1 + (cr + 1 == end);
    end = cr;
  }
  const std::string_view line = rest.substr(0, end);
  rest.remove_prefix(std::min(next, rest.size()));
  return line;
}

int column_after(int column, char c) {
  return c == '\t' ? column + tab_width - (column - 1) % tab_width : column + takes_column(c);
}

// The column that follows a text which starts in `column`.
int column_after(int column, std::string_view text) {
  for (const char c : text) column = column_after(column, c);
  return column;
}

int count_characters(std::string_view text) {
  return static_cast<int>(std::ranges::count_if(text, takes_column));
}

// Whether each byte is one column. Written without a branch, so that it is vectorised.
bool is_plain(std::string_view text) {
  unsigned char odd = 0;
  for (const char c : text) odd |= static_cast<unsigned char>(c == '\t' ? 0x80 : c);
  return odd < 0x80;
}

std::string_view blanks_before(std::string_view text) {
  return text.substr(0, text.size() - skip_blanks(text).size());
}

enum class Verdict { NoCode, Fixed, Free };

// A compiler directive stands on a line of its own, in any column.
std::string_view directive_of(std::string_view line) {
  const std::string_view code = skip_blanks(line);
  return code.starts_with(">>") ? code : std::string_view();
}

// >>SOURCE [FORMAT] [IS] {FIXED | FREE}: whether it asks for fixed format. Nothing for another directive.
std::optional<bool> asks_for_fixed(std::string_view directive) {
  std::string_view rest = directive.substr(2);
  const auto next_word = [&] {
    rest = skip_blanks(rest);
    const std::string_view word = leading_word(rest);
    rest.remove_prefix(word.size());
    return word;
  };
  if (!equals_ignoring_case(next_word(), "SOURCE")) return std::nullopt;
  std::string_view word = next_word();
  if (equals_ignoring_case(word, "FORMAT")) word = next_word();
  if (equals_ignoring_case(word, "IS")) word = next_word();
  if (!skip_blanks(rest).empty()) return std::nullopt;
  if (equals_ignoring_case(word, "FIXED")) return true;
  if (equals_ignoring_case(word, "FREE")) return false;
  return std::nullopt;
}

Verdict judge(std::string_view line) {
  const std::string_view code = skip_blanks(line);
  if (code.empty() || code.front() == '*' || is_compiler_options(line)) return Verdict::NoCode;
  if (column_after(1, blanks_before(line)) > indicator_column) return Verdict::Fixed;

  const std::string_view sequence = strip(line.substr(0, sequence_width));
  const char indicator = line.size() > sequence_width ? line[sequence_width] : ' ';
  const bool is_numbered = sequence.empty() || all_digits(sequence);
  const bool is_one_word = !contains(sequence, " ");
  if (is_one_word && (indicator == '*' || indicator == '/')) return Verdict::NoCode;
  if (is_numbered && to_upper(indicator) == 'D' && find_word(leading_word(code)) == Word::None)
    return Verdict::NoCode;
  if (is_numbered && strip(line) == sequence) return Verdict::NoCode;

  const bool could_be_sequence = is_numbered || (is_one_word && find_word(leading_word(code)) == Word::None &&
                                                 !contains(sequence, ".") && line.size() > indicator_column);
  return could_be_sequence && is_blank(indicator) ? Verdict::Fixed : Verdict::Free;
}

// Follows the quotes of `text` from `from` on, given the one that is open there, and cuts a comment off.
char follow_quotes(std::string& text, std::size_t from, char open) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (open) {
      if (text[i] == open) open = 0;
    } else if (is_quote(text[i])) {
      open = text[i];
    } else if (text.compare(i, 2, "*>") == 0) {
      text.resize(i);
    }
  }
  return open;
}

}  // namespace

std::string_view skip_blanks(std::string_view text) {
  std::size_t at = 0;
  while (text.size() - at >= 8 && std::memcmp(text.data() + at, "        ", 8) == 0) at += 8;
  while (at < text.size() && is_blank(text[at])) ++at;
  return text.substr(at);
}

std::string_view leading_word(std::string_view text) {
  return text.substr(0,
                     static_cast<std::size_t>(std::ranges::find_if_not(text, is_word_char) - text.begin()));
}

bool is_compiler_options(std::string_view line) {
  const auto begins_options = [](std::string_view text) {
    text = skip_blanks(text);
    const std::string_view word = leading_word(text), next = skip_blanks(text.substr(word.size()));
    // PROCESS is no reserved word, so it can also head a paragraph or a section.
    return equals_ignoring_case(word, "CBL") ||
           (equals_ignoring_case(word, "PROCESS") && !next.starts_with('.') &&
            find_word(leading_word(next)) != Word::Section);
  };
  return begins_options(line) ||
         (line.size() > sequence_width && is_blank(line[sequence_width]) &&
          !contains(strip(line.substr(0, sequence_width)), " ") && is_digit(line[sequence_width - 1]) &&
          begins_options(line.substr(sequence_width)));
}

SourceLines::SourceLines(std::string_view source) : rest_(source) {
  if (rest_.starts_with("\xEF\xBB\xBF")) rest_.remove_prefix(3);
  std::optional<bool> named_format;
  for (std::string_view ahead = rest_; !ahead.empty();) {
    const std::string_view line = take_line(ahead);
    if (const std::string_view directive = directive_of(line); !directive.empty()) {
      if (const auto fixed = asks_for_fixed(directive)) named_format = fixed;
      continue;
    }
    const Verdict verdict = judge(line);
    if (verdict == Verdict::NoCode) continue;
    is_fixed_ = named_format.value_or(verdict == Verdict::Fixed);
    if (!is_fixed_) area_b_ = column_after(1, blanks_before(line)) + area_a_width;
    break;
  }
  has_upcoming_ = read_line(upcoming_);
}

void SourceLines::split_fixed(Line& line) const {
  const std::string_view text = line.whole;
  std::size_t start = std::min<std::size_t>(indicator_column, text.size()),
              end = std::min<std::size_t>(last_code_column, text.size());
  int first_column = indicator_column + 1, next_column = static_cast<int>(end) + 1;
  line.column = first_column;

  if (is_plain(text.substr(0, end))) {
    if (start == indicator_column) line.indicator = text[start - 1];
  } else {
    const auto advance = [&](std::size_t& at, int& column, int last) {
      for (; at < text.size() && (column <= last || !takes_column(text[at])); ++at) {
        if (column == indicator_column && takes_column(text[at])) line.indicator = text[at];
        column = column_after(column, text[at]);
      }
    };
    advance(start = 0, first_column = 1, indicator_column);
    advance(end = start, next_column = first_column, last_code_column);
    line.column = count_characters(text.substr(0, start)) + 1;
  }
  line.code = text.substr(start, end - start);
  line.indent = first_column;
  line.padding = std::max(0, last_code_column + 1 - next_column);
}

// The next line that holds code, from its first character that is not blank.
bool SourceLines::read_line(Line& line) {
  while (!rest_.empty()) {
    line = {.whole = take_line(rest_), .number = ++lines_read_, .indent = 1};
    if (const std::string_view directive = directive_of(line.whole); !directive.empty()) {
      if (const auto fixed = asks_for_fixed(directive)) {
        measures_area_ |= is_fixed_ && !*fixed;
        is_fixed_ = *fixed;
        continue;
      }
      // The lexer tells what it does not act on.
      line.code = directive;
      line.indent = line.column = column_after(1, line.whole.substr(0, line.whole.size() - directive.size()));
      return true;
    }
    if (is_fixed_) {
      split_fixed(line);
      if (line.indicator == '*' || line.indicator == '/' || to_upper(line.indicator) == 'D') continue;
      if (is_blank(line.indicator)) line.indicator = ' ';
    } else {
      line.code = line.whole;
      if (line.code.starts_with('*') || line.code.starts_with("      *")) continue;
    }
    const std::string_view blanks = blanks_before(line.code);
    line.code.remove_prefix(blanks.size());
    line.column += static_cast<int>(blanks.size());
    line.indent = column_after(line.indent, blanks);
    if (line.indicator != ' ' && line.indicator != '-') return true;
    if (line.code.empty() || line.code.starts_with("*>")) continue;
    // Free format from here on: whatever stands as far left as its first line of code is in Area A.
    if (std::exchange(measures_area_, false)) area_b_ = line.indent + area_a_width;
    return true;
  }
  return false;
}

void SourceLines::join_continuations(const Line& first) {
  joined_ = first.code;
  char open = follow_quotes(joined_, 0, 0);
  int padding = first.padding;

  for (; has_upcoming_ && upcoming_.indicator == '-'; has_upcoming_ = read_line(upcoming_)) {
    std::string_view more = upcoming_.code;
    const char quote = is_quote(more.front()) ? more.front() : '\0';
    // A quote in the last column is the first half of a doubled one when two quotes follow.
    const bool splits_doubled_quote =
        !open && quote && padding == 0 && joined_.ends_with(quote) && more.size() > 1 && more[1] == quote;
    if (open) {
      joined_.append(static_cast<std::size_t>(padding), ' ');
      if (quote == open) more.remove_prefix(1);
    } else if (splits_doubled_quote) {
      more.remove_prefix(1);
    } else {
      while (!joined_.empty() && is_blank(joined_.back())) joined_.pop_back();
      if (quote) joined_ += ' ';
    }
    const std::size_t offset = joined_.size();
    current_.pieces.push_back(
        {offset, upcoming_.number, upcoming_.column + static_cast<int>(upcoming_.code.size() - more.size())});
    joined_ += more;
    open = follow_quotes(joined_, offset, open);
    padding = upcoming_.padding;
  }
  current_.text = joined_;
}

const CodeLine* SourceLines::next() {
  if (!has_upcoming_) return nullptr;
  const Line line = upcoming_;
  has_upcoming_ = read_line(upcoming_);

  current_.text = line.code;
  current_.whole = line.whole;
  current_.pieces.assign(1, {0, line.number, line.column});
  current_.starts_in_area_a = line.indent < area_b_;
  current_.is_malformed = line.indicator != ' ' && line.indicator != '-';
  if (current_.is_malformed) {
    current_.text = strip(line.whole);
    current_.pieces.front().column = indicator_column;
  } else if (has_upcoming_ && upcoming_.indicator == '-') {
    join_continuations(line);
  }
  return &current_;
}

}  // namespace fernwick

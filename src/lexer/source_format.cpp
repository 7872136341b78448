#include "lexer/source_format.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "lexer/words.hpp"
#include "support/guard.hpp"
#include "support/strings.hpp"

namespace fernwick {
namespace {

constexpr int tab_width = 8;
constexpr int area_a_width = 4;
constexpr std::size_t sequence_width = indicator_column - 1;

// CR, LF and CR LF each end a line. A CR is looked for only in a text that has one.
std::string_view take_line(std::string_view& rest, bool may_hold_cr) {
  std::size_t end = std::min(rest.find('\n'), rest.size());
  std::size_t next = end + 1;
  if (const std::size_t cr = may_hold_cr ? rest.substr(0, end).find('\r') : rest.npos; cr != rest.npos) {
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

// Sixteen bytes, which the compiler compares at once where the machine can.
using Bytes = signed char __attribute__((vector_size(16)));

// Whether any byte of the text is one that `marks` sets a byte for, sixteen at a time, then one by one.
template <Bytes (*marks)(Bytes), bool (*is_marked)(char)>
bool any_marked(std::string_view text) {
  Bytes seen{};
  std::size_t at = 0;
  for (; at + sizeof(Bytes) <= text.size(); at += sizeof(Bytes)) {
    Bytes bytes;
    std::memcpy(&bytes, text.data() + at, sizeof(Bytes));
    seen |= marks(bytes);
  }
  std::uint64_t halves[2];
  std::memcpy(halves, &seen, sizeof(halves));
  return (halves[0] | halves[1]) != 0 || std::ranges::any_of(text.substr(at), is_marked);
}

Bytes tabs_and_wide(Bytes bytes) { return (bytes < 0) | (bytes == '\t'); }
bool is_tab_or_wide(char c) { return c == '\t' || !is_ascii(c); }
Bytes wide(Bytes bytes) { return bytes < 0; }
bool is_wide(char c) { return !is_ascii(c); }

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

// Whether something that is not blank stands past column 80, where a fixed line ends.
bool is_wider_than_a_card(std::string_view line, bool may_hold_tab) {
  constexpr int card_width = 80;
  // Only a tab makes a line wider than it is long.
  if (line.size() <= card_width && (!may_hold_tab || !contains(line, "\t"))) return false;
  while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
  int column = 1;  // Of the next character.
  for (const char c : line) {
    column = column_after(column, c);
    if (column > card_width + 1) return true;
  }
  return false;
}

bool is_indicator(char c) { return is_blank(c) || c == '-' || c == '*' || c == '/' || to_upper(c) == 'D'; }

// The line with its first columns up to the code area as one byte each: a tab as the blanks that it stands
// for, a character of several bytes as one letter. Most lines are that already.
std::string_view in_columns(std::string_view line, std::string& buffer) {
  constexpr int code_column = indicator_column + 1;
  if (is_plain(line.substr(0, code_column))) return line;
  buffer.clear();
  std::size_t at = 0;
  for (int column = 1; at < line.size() && column < code_column; ++at) {
    const char c = line[at];
    const int next = column_after(column, c);
    if (c == '\t') {
      buffer.append(static_cast<std::size_t>(std::min(next, code_column) - column), ' ');
    } else if (takes_column(c)) {
      buffer += is_ascii(c) ? c : 'X';
    }
    column = next;
    if (c == '\t' && next > code_column) buffer.append(static_cast<std::size_t>(next - code_column), ' ');
  }
  while (at < line.size() && !takes_column(line[at])) ++at;
  buffer += line.substr(at);
  return buffer;
}

// What a line shows of the format of its text.
enum class Evidence {
  None,      ///< It holds no code, or is a directive.
  Either,    ///< Nothing stands in columns 1 to 7, and it ends within the 80 columns of a fixed line.
  Fixed,     ///< An indicator in column 7, after a sequence number or a one-word tag.
  Doubtful,  ///< An indicator in column 7, after what looks more like code than like a sequence number.
  Free,      ///< What stands in column 7 is no indicator, or the line runs past column 80.
};

// `line` has its first columns as one byte each (`in_columns`), and `code` is its text from the first that
// is not blank; `whole` is the line as it was given, in a text that may hold tabs.
Evidence evidence_of(std::string_view line, std::string_view code, std::string_view whole,
                     bool may_hold_tab) {
  if (code.empty() || code.front() == '*') return Evidence::None;
  // A compiler option line can be in any column; it is rare, so it is looked for only where it would count.
  const auto unless_options = [&](Evidence evidence) {
    return is_compiler_options(whole) ? Evidence::None : evidence;
  };
  if (is_wider_than_a_card(whole, may_hold_tab)) return unless_options(Evidence::Free);
  if (line.size() - code.size() > sequence_width) return Evidence::Either;

  const std::string_view sequence = line.substr(0, sequence_width), stripped = strip(sequence);
  const char indicator = line.size() > sequence_width ? line[sequence_width] : ' ';
  const std::string_view after = line.substr(std::min(line.size(), sequence_width + 1));  // From column 8.
  const bool has_code = !skip_blanks(after).empty();
  const bool is_numbered = !stripped.empty() && all_digits(stripped);
  // A sequence number, or a tag of one word, that starts in column 1.
  const bool is_tag = !stripped.empty() && !is_blank(sequence.front()) &&
                      (is_numbered || (leading_word(stripped).size() == stripped.size() &&
                                       find_word(stripped) == Word::None));
  // A word that runs from the sequence area through column 7 into column 8.
  const bool runs_through =
      !stripped.empty() && !is_blank(sequence.back()) && has_code && !is_blank(after[0]);

  if (!is_indicator(indicator)) return unless_options(Evidence::Free);
  if (indicator == '*' || indicator == '/')
    return stripped.find(' ') == stripped.npos ? Evidence::None : unless_options(Evidence::Doubtful);
  if (indicator == '-') {
    // A continuation line leaves Area A blank; a hyphen in column 7 is otherwise within a word.
    if (has_code && skip_blanks(after.substr(0, area_a_width)).empty() && (stripped.empty() || is_tag))
      return Evidence::Fixed;
    return unless_options(runs_through ? Evidence::Free : Evidence::Doubtful);
  }
  if (to_upper(indicator) == 'D') {
    if (stripped.empty()) {
      const bool is_debugging =
          !has_code || is_blank(after[0]) || find_word(leading_word(code)) == Word::None;
      return is_debugging ? Evidence::Fixed : unless_options(Evidence::Free);
    }
    return is_tag && (!runs_through || is_numbered) ? Evidence::Fixed : unless_options(Evidence::Doubtful);
  }
  if (!has_code) return is_numbered ? Evidence::None : unless_options(Evidence::Doubtful);
  return is_tag ? Evidence::Fixed : unless_options(Evidence::Doubtful);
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

bool is_plain(std::string_view text) { return !any_marked<tabs_and_wide, is_tab_or_wide>(text); }
bool is_ascii_text(std::string_view text) { return !any_marked<wide, is_wide>(text); }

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

// Fixed format unless the lines show otherwise: the lines that can only be fixed or only be free are
// counted first, then those that read alike in both against those that look like code in the sequence
// area. When both counts are even, the first line of code decides, as it does alone.
SourceLines::SourceLines(std::string_view source) {
  if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
  std::optional<bool> named_format;
  std::optional<std::string_view> first_code;
  std::array<std::size_t, 5> counts{};
  std::string buffer;
  // What most texts lack, each in one sweep; then no line need be looked at for it.
  const bool has_carriage_returns = contains(source, "\r");
  is_plain_ = is_plain(source);
  is_ascii_ = is_plain_ || is_ascii_text(source);
  // Most lines are a card of 80 columns and the end of the line.
  constexpr std::size_t bytes_per_card = 81;
  lines_.reserve(source.size() / bytes_per_card + 1);
  for (bool counts_lines = true; !source.empty();) {
    check_interrupt();
    const std::string_view line = lines_.emplace_back(take_line(source, has_carriage_returns));
    if (!counts_lines) continue;
    const bool is_plain_line = is_plain_ || is_plain(line);
    // A compiler directive stands on a line of its own, in any column.
    const std::string_view code = skip_blanks(line);
    if (code.starts_with(">>")) {
      if (const auto fixed = asks_for_fixed(code)) {
        // The lines after it are in the format that it names.
        if (!first_code) named_format = fixed;
        counts_lines = false;
      }
      continue;
    }
    if (!first_code && judge(line) != Verdict::NoCode) first_code = line;
    const std::string_view columns = is_plain_line ? line : in_columns(line, buffer);
    const std::string_view columns_code = columns.data() == line.data() ? code : skip_blanks(columns);
    ++counts[static_cast<std::size_t>(evidence_of(columns, columns_code, line, !is_plain_line))];
  }
  const auto count = [&](Evidence evidence) { return counts[static_cast<std::size_t>(evidence)]; };
  const auto compare = [](std::size_t fixed, std::size_t free) {
    return fixed == free ? 0 : fixed > free ? 1 : -1;
  };
  int verdict = compare(count(Evidence::Fixed), count(Evidence::Free));
  if (verdict == 0) verdict = compare(count(Evidence::Either), count(Evidence::Doubtful));
  if (verdict == 0 && first_code) verdict = judge(*first_code) == Verdict::Fixed ? 1 : -1;
  is_fixed_ = named_format.value_or(verdict >= 0);
  if (!is_fixed_ && first_code) area_b_ = column_after(1, blanks_before(*first_code)) + area_a_width;
  has_upcoming_ = read_line(upcoming_);
}

void SourceLines::split_fixed(Line& line) const {
  const std::string_view text = line.whole;
  std::size_t start = std::min<std::size_t>(indicator_column, text.size()),
              end = std::min<std::size_t>(last_code_column, text.size());
  int first_column = indicator_column + 1, next_column = static_cast<int>(end) + 1;
  line.column = first_column;

  if (is_plain_ || is_plain(text.substr(0, end))) {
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
  upcoming_mark_ = {lines_read_, is_fixed_, measures_area_, area_b_};
  upcoming_passed_debugging_ = false;
  upcoming_read_debugging_ = debugging_;
  while (std::cmp_less(lines_read_, lines_.size())) {
    line = {.whole = lines_[static_cast<std::size_t>(lines_read_)], .number = lines_read_ + 1, .indent = 1};
    ++lines_read_;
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
      if (line.indicator == '*' || line.indicator == '/') continue;
      if (to_upper(line.indicator) == 'D') {
        upcoming_passed_debugging_ = true;
        if (!debugging_) continue;
        line.indicator = ' ';
      }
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
  // The debugging lines that the line after the last one passed have become code, or comments.
  if (upcoming_passed_debugging_ && upcoming_read_debugging_ != debugging_) {
    const Mark mark = upcoming_mark_;
    lines_read_ = mark.lines_read;
    is_fixed_ = mark.is_fixed;
    measures_area_ = mark.measures_area;
    area_b_ = mark.area_b;
    has_upcoming_ = read_line(upcoming_);
  }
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

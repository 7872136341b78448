/*
 * Splits COBOL source into tokens in one pass over the code lines that `SourceLines` delivers.
 * `run` settles lines that are handled whole, and `scan_line` tries the kinds of token in a fixed
 * order at each position. Every token goes through `emit`, which works out its location and moves
 * `start_` past it. Recognised words then go to `follow_structure`, which sets the state that
 * later text is read by: division, embedded block, expected picture, comment entry and decimal
 * point. Control also flows back, since the debugging mode found here tells `SourceLines` which
 * lines are code.
 */
#include "lexer/lexer.hpp"

#include "lexer/source_format.hpp"
#include "lexer/spellings.hpp"
#include "support/guard.hpp"

namespace fernwick {
namespace {

constexpr std::string_view literal_prefixes[] = {"X", "N", "Z", "G", "NX", "U", "UX"};
// These are tried before the single characters, so `**` is one token and not two.
constexpr std::string_view two_character_symbols[] = {"**", "<=", ">=", "<>", "=="};
constexpr std::string_view one_character_symbols = ".,;():+-*/=<>";
constexpr std::string_view listing_controls[] = {"EJECT", "SKIP1", "SKIP2", "SKIP3"};

using enum Word;
constexpr Word division_names[] = {Identification, Id, Environment, Data, Procedure};
constexpr Word comment_paragraphs[] = {Author, Installation, DateWritten, DateCompiled, Security, Remarks};

// Worked out at compile time, so `end_of_word` needs one lookup per byte. The index must be an
// unsigned char, as a plain char may be negative.
constexpr auto word_characters = [] {
  std::array<bool, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) table[c] = is_word_char(static_cast<char>(c));
  return table;
}();

// `5`, `05` and `49` pass, and so do 66, 77 and 88. `00` and `50` fail on their value, `001` on
// its length.
bool is_level(std::string_view digits) {
  if (digits.size() > 2 || !all_digits(digits)) return false;
  const int level = digits.size() == 1 ? digits[0] - '0' : 10 * (digits[0] - '0') + digits[1] - '0';
  return (level >= 1 && level <= 49) || level == 66 || level == 77 || level == 88;
}

// EJECT, SKIP1 to SKIP3 and TITLE shape the compiler's listing and nothing else.
bool is_listing_control(std::string_view line) {
  // The first letter rules out most lines before any word is cut or compared.
  const char first = line.empty() ? ' ' : to_upper(line.front());
  if (first != 'E' && first != 'S' && first != 'T') return false;
  const std::string_view word = leading_word(line);
  const auto is = [&](std::string_view control) { return equals_ignoring_case(word, control); };
  const std::string_view rest = line.substr(word.size());
  // TITLE counts only with a quoted text after it, since the word may also be a name in the
  // program.
  if (is("TITLE")) return !strip(rest).empty() && is_quote(strip(rest).front());
  return std::ranges::any_of(listing_controls, is) && strip(rest, " \t.").empty();
}

// Ends a comment entry that is not bound to areas. A division name needs DIVISION after it, so a
// line of prose such as `Data from the host` does not end the entry.
bool is_header(std::string_view line) {
  const std::string_view word = leading_word(line);
  const Word first = find_word(word), second = find_word(leading_word(skip_blanks(line.substr(word.size()))));
  return first == ProgramId || is_one_of(first, comment_paragraphs) ||
         (is_one_of(first, division_names) && second == Division) || (first == End && second == Program);
}

Text value_of_literal(std::string_view literal) {
  // The last character is the quote, whatever prefix stands in front. `X'41'` gives the text `41`,
  // not the byte it denotes.
  const char quote = literal.back();
  const std::string_view content = unquote(literal.substr(literal.find(quote)));
  if (content.find(quote) == content.npos) return Text(content);
  std::string value;
  // Quotes inside a closed literal come in pairs, so a step of 2 passes the second of them:
  // `IT''S` gives `IT'S`.
  for (std::size_t i = 0; i < content.size(); i += content[i] == quote ? 2 : 1) value += content[i];
  return Text(value);
}

class Lexer {
 public:
  explicit Lexer(std::string_view source) : lines_(source) { tokens_.reserve(source.size() / 16); }

  // The tokens are moved out at the end, so a lexer can be run only once, as a temporary or after
  // a move.
  std::vector<Token> run() && {
    while ((line_ = lines_.next())) {
      check_interrupt();
      start_line();
      // Option lines leave no token. They are looked for only before the first recognised word and
      // after END PROGRAM, because elsewhere such a line may be code.
      if (outside_programs_ && is_compiler_options(line_->whole)) continue;
      if (text_.starts_with(">>")) {
        emit_text(TokenType::Comment, text_.size());
      } else if (line_->is_malformed) {
        // The order matters: a directive or a malformed line gives its token even within a comment
        // entry, and `continues_comment_entry` also changes the state, so the header that ends an
        // entry is scanned at once.
        emit_text(TokenType::Invalid, text_.size());
      } else if (!continues_comment_entry() && !is_listing_control(text_)) {
        scan_line();
      }
    }
    return std::move(tokens_);
  }

 private:
  enum class Block { None, Sql, Other };
  enum class CommentEntry { None, UntilAreaA, UntilHeader };

  char at(std::size_t offset) const { return offset < text_.size() ? text_[offset] : ' '; }
  // Counts back from the latest token, which is 1. Code that runs after `emit_word` finds the
  // current word at 1 and the one before it at 2.
  Word word_before(std::size_t count) const {
    return tokens_.size() < count ? None : tokens_[tokens_.size() - count].word;
  }

  void start_line() {
    text_ = line_->text;
    start_ = counted_ = piece_ = 0;
    column_ = line_->pieces.front().column;
    is_ascii_ = lines_.is_ascii() || is_ascii_text(text_);
  }

  // The text of AUTHOR and its like runs on to the next header, and is not COBOL.
  bool continues_comment_entry() {
    if (comment_entry_ == CommentEntry::None) return false;
    if (comment_entry_ == CommentEntry::UntilAreaA ? line_->starts_in_area_a : is_header(text_))
      comment_entry_ = CommentEntry::None;
    return comment_entry_ != CommentEntry::None;
  }

  void scan_line() {
    // Moves `start_` past blanks and tests for the end of the line in one step. Each branch below
    // must move `start_` on, or the loop would not end.
    while ((start_ = text_.size() - skip_blanks(text_.substr(start_)).size()) < text_.size()) {
      check_interrupt();
      const char c = text_[start_];
      // Within SQL this goes first, so that quotes and `*>` inside a comment are not taken for
      // code.
      if (block_ == Block::Sql && skip_sql_comment()) continue;
      if (c == '*' && at(start_ + 1) == '>') return;
      // Must come before literals and numbers, or `9(5)V99` would fall apart into several tokens.
      if (expects_picture_ && scan_picture()) continue;
      if (is_quote(c)) {
        scan_literal(start_);
      } else if (!scan_number()) {
        is_word_char(c) && c != '-' ? scan_word() : scan_symbol();
      }
    }
  }

  bool skip_sql_comment() {
    const std::string_view rest = text_.substr(start_);
    if (!in_sql_comment_ && rest.starts_with("--")) {
      start_ = text_.size();
    } else if (in_sql_comment_ || rest.starts_with("/*")) {
      const std::size_t close = text_.find("*/", in_sql_comment_ ? start_ : start_ + 2);
      in_sql_comment_ = close == text_.npos;
      start_ = in_sql_comment_ ? text_.size() : close + 2;
    } else {
      return false;
    }
    return true;
  }

  // A picture runs to the next blank, whatever it holds, less a separator at its end.
  bool scan_picture() {
    std::size_t end = start_;
    while (!is_blank(at(end)) && !(at(end) == '=' && at(end + 1) == '=')) ++end;
    // In `PIC IS X(3)` the flag stays set, IS is scanned as a word, and the picture is taken on
    // the next round.
    if (equals_ignoring_case(text_.substr(start_, end - start_), "IS")) return false;
    // Only one separator is given back: `Z,ZZ9.99.` becomes the picture `Z,ZZ9.99` and a period.
    if (end > start_ && contains(".,;", text_.substr(end - 1, 1))) --end;
    expects_picture_ = false;
    if (end == start_) return false;
    emit_text(TokenType::PictureString, end);
    return true;
  }

  // `opening` is the offset of the quote, while `start_` is that of the prefix if there is one. A
  // literal that does not close becomes one INVALID token up to the last character of the line
  // that is not blank.
  void scan_literal(std::size_t opening) {
    const char quote = text_[opening];
    std::size_t close = text_.find(quote, opening + 1);
    while (close != text_.npos && at(close + 1) == quote) close = text_.find(quote, close + 2);
    if (close == text_.npos)
      return emit_text(TokenType::Invalid, start_ + strip(text_.substr(start_)).size());

    Spellings::Entry& spelling = spellings_[text_.substr(start_, close + 1 - start_)];
    // The value is worked out the first time a spelling occurs and reused after that. `emit_text`
    // shares this table but reads only `raw`.
    if (spelling.value.is_none()) spelling.value = value_of_literal(spelling.raw);
    emit(spelling.value, spelling.raw, TokenType::StringLiteral, None, close + 1);
  }

  std::size_t after_digits(std::size_t offset) const {
    while (is_digit(at(offset))) ++offset;
    return offset;
  }

  // [sign] digits [point digits [E [sign] digits]]. A sign or a point that touches an operand is a symbol.
  bool scan_number() {
    const char first = text_[start_];
    const bool is_signed = first == '+' || first == '-';
    if (!is_digit(first)) {
      if (!is_signed && first != '.' && first != decimal_point_) return false;
      const char before = start_ ? text_[start_ - 1] : ' ';
      // `A(1)-5` gives a symbol and then 5, while the `-5` in `= -5` is one number.
      if (is_word_char(before) || before == ')' || is_quote(before)) return false;
    }
    const std::size_t digits = start_ + is_signed;
    std::size_t end = after_digits(digits);
    // The point needs a digit after it, so `5.` is the number 5 and a period.
    if ((at(end) == '.' || at(end) == decimal_point_) && is_digit(at(end + 1))) {
      end = after_digits(end + 1);
      const std::size_t exponent = end + 1 + (at(end + 1) == '+' || at(end + 1) == '-');
      // An E without digits is left alone: `1.5E-3` is one number, but `1.5E` is 1.5 and the word
      // E.
      if (to_upper(at(end)) == 'E' && is_digit(at(exponent))) end = after_digits(exponent);
    } else if (end == digits || end_of_word(digits) != end) {
      // Either no digit was found, or the digits begin a longer word such as `100-TOTAL`, which
      // `scan_word` then takes.
      return false;
    }
    // A level number opens an entry, so it stands first in its line or after a period or END-EXEC.
    // Elsewhere the same digits are an ordinary number, as the 5 in `OCCURS 5` is.
    const bool may_open_entry = start_ == 0 || word_before(1) == Period || word_before(1) == EndExec;
    const bool is_level_number = division_ != Procedure && block_ == Block::None && may_open_entry &&
                                 is_level(text_.substr(start_, end - start_));
    emit_text(is_level_number ? TokenType::LevelNumber : TokenType::NumericLiteral, end);
    return true;
  }

  // Hyphens at the end are left out of the word. The character at `start` must be a word character
  // other than a hyphen, as that is what stops the walk back.
  std::size_t end_of_word(std::size_t start) const {
    std::size_t end = start;
    while (end < text_.size() && word_characters[static_cast<unsigned char>(text_[end])]) ++end;
    while (text_[end - 1] == '-') --end;
    return end;
  }

  void scan_word() {
    const std::size_t end = end_of_word(start_);
    if (is_quote(at(end)) && is_one_of(ascii_upper(text_.substr(start_, end - start_)), literal_prefixes))
      return scan_literal(end);
    // Noted before `emit_word`, which moves `start_`.
    const bool starts_line = start_ == 0;
    const Word word = emit_word(end);
    if (word != None) follow_structure(word, starts_line);
  }

  void scan_symbol() {
    if (is_one_of(text_.substr(start_, 2), two_character_symbols)) {
      emit_word(start_ + 2);
    } else if (contains(one_character_symbols, text_.substr(start_, 1))) {
      emit_word(start_ + 1);
    } else if (block_ != Block::None) {
      emit_text(TokenType::Operator, start_ + 1);  // SQL has symbols of its own.
    } else {
      std::size_t end = start_ + 1;
      while (end < text_.size() && text_[end] == text_[start_]) ++end;
      emit_text(TokenType::Invalid, end);
    }
  }

  // The few words that change how the text after them is read.
  void follow_structure(Word word, bool starts_line) {
    const Word before = word_before(2);
    if (word == Division && is_one_of(before, division_names)) {
      // The name is known to be that of a division only when DIVISION follows, so the token
      // already stored is changed.
      tokens_[tokens_.size() - 2].type = TokenType::DivisionName;
      division_ = before == Id ? Identification : before;
      block_ = Block::None;
    } else if (before == Exec) {
      // Tested before the open block is, so a new EXEC sets the kind of block even if the last one
      // was not closed.
      block_ = word == Sql || word == Sqlims ? Block::Sql : Block::Other;
    } else if (block_ != Block::None) {
      // A block that has lost its END-EXEC ends at the latest with the next section header.
      if (word == EndExec || (word == Section && tokens_[tokens_.size() - 2].in_area_a)) block_ = Block::None;
    } else if (word == Pic || word == Picture) {
      expects_picture_ = true;
    } else if (word == Comma && (before == DecimalPoint || word_before(3) == DecimalPoint)) {
      decimal_point_ = ',';
    } else if (word == ProgramId) {
      division_ = Identification;
    } else if (division_ == Identification && is_one_of(word, comment_paragraphs) &&
               (starts_line || word_before(3) != ProgramId)) {
      // In `PROGRAM-ID. SECURITY.` the word is the program's name and opens no entry, unless it
      // stands first in its line.
      start_comment_entry();
    }
    // Names and symbols do not reach this line, so the program name and period after END PROGRAM
    // leave the flag set. The next recognised word clears it.
    outside_programs_ = word == Program && before == End;
    follow_configuration(word, before);
  }

  // SOURCE-COMPUTER. [computer-name [WITH] DEBUGGING MODE.] makes the debugging lines of the program code,
  // and those of the programs that it contains, which have no configuration of their own. They are comments
  // in any other program.
  void follow_configuration(Word word, Word before) {
    constexpr Word paragraph_ends[] = {ObjectComputer, SpecialNames, Repository, Section, Division};
    if (word == Division && (before == Identification || before == Id)) {
      // The first element stands for the text outside programs and is not inherited. An outermost
      // program therefore starts with false, and a contained one with the mode of the program
      // around it.
      debugging_modes_.push_back(debugging_modes_.size() > 1 && debugging_modes_.back());
    } else if (word == Program && before == End) {
      // The first element is never removed, so `back()` has something to return even after a
      // surplus END PROGRAM.
      if (debugging_modes_.size() > 1) debugging_modes_.pop_back();
    } else if (word == SourceComputer) {
      in_source_computer_ = true;
      // A program with a SOURCE-COMPUTER of its own gives up the inherited mode until it names
      // DEBUGGING MODE itself.
      debugging_modes_.back() = false;
    } else if (word == Mode && before == Debugging && in_source_computer_) {
      debugging_modes_.back() = true;
    }
    if (is_one_of(word, paragraph_ends)) in_source_computer_ = false;
    // `SourceLines` reads one line ahead, so on a change its `next` goes back and reads again the
    // debugging lines it has passed over.
    lines_.set_debugging(debugging_modes_.back());
  }

  void start_comment_entry() {
    const bool keeps_to_areas = lines_.is_fixed() && line_->starts_in_area_a;
    comment_entry_ = keeps_to_areas ? CommentEntry::UntilAreaA : CommentEntry::UntilHeader;
    // Of the rest of the line, only a period that touches the header becomes a token.
    if (at(start_) == '.') emit_word(start_ + 1);
    start_ = text_.size();
  }

  Word emit_word(std::size_t end) {
    Spellings::Entry& spelling = words_[text_.substr(start_, end - start_)];
    // An entry without a value is new. Its word and type are looked up once and serve each later
    // use of that spelling.
    if (spelling.value.is_none()) {
      spelling.value = spelling.raw;
      spelling.word = spelling.raw == ";" ? Separator : find_word(spelling.raw);
      if (spelling.word != None) spelling.type = type_of(spelling.word);
    }
    emit(spelling.value, spelling.raw, spelling.type, spelling.word, end);
    return spelling.word;
  }

  void emit_text(TokenType type, std::size_t end) {
    const Text& text = spellings_[text_.substr(start_, end - start_)].raw;
    emit(text, text, type, None, end);
  }

  void emit(const Text& value, const Text& raw, TokenType type, Word word, std::size_t end) {
    const auto& pieces = line_->pieces;
    // A line joined from continuations has one piece per source line. A token is located by the
    // piece it starts in, even if it runs on into the next.
    for (; piece_ + 1 < pieces.size() && pieces[piece_ + 1].offset <= start_; ++piece_) {
      counted_ = pieces[piece_ + 1].offset;
      column_ = pieces[piece_ + 1].column;
    }
    if (is_ascii_) {
      // With the count at offset 0 in column 8, a token at offset 5 gets column 13. The loop below
      // then has nothing left to do; it is for text in which some bytes take no column.
      column_ += static_cast<int>(start_ - counted_);
      counted_ = start_;
    }
    for (; counted_ < start_; ++counted_) column_ += takes_column(text_[counted_]);

    // A gap since the last token, such as a skipped SQL comment, counts as a blank too.
    const bool follows_blank = start_ == 0 || start_ != last_end_ || is_blank(text_[start_ - 1]);
    tokens_.push_back({value, raw, Location(pieces[piece_].line, column_), type, word,
                       start_ == 0 && line_->starts_in_area_a, follows_blank});
    last_end_ = start_ = end;
  }

  SourceLines lines_;
  std::vector<Token> tokens_;
  Spellings words_, spellings_;

  // Points into `lines_` and holds only until the next call of `next`, as does the view in
  // `text_`.
  const CodeLine* line_ = nullptr;
  std::string_view text_;
  std::size_t start_ = 0;     ///< Of the next token, in `text_`.
  std::size_t last_end_ = 0;  ///< Of the token before it.
  std::size_t piece_ = 0;
  std::size_t counted_ = 0;  ///< The offset that `column_` belongs to.
  int column_ = 1;
  bool is_ascii_ = true;  ///< Whether each byte of the line takes a column.

  Word division_ = None;
  Block block_ = Block::None;
  CommentEntry comment_entry_ = CommentEntry::None;
  char decimal_point_ = '.';
  bool outside_programs_ = true;
  /// Whether debugging lines are code: outside any program, then in each program that has begun and not
  /// ended, the innermost last.
  std::vector<bool> debugging_modes_{false};
  bool in_source_computer_ = false;
  bool expects_picture_ = false;
  // This and `expects_picture_` outlast the line, so a comment or a PIC clause may go on in the
  // next one.
  bool in_sql_comment_ = false;
};

}  // namespace

std::vector<Token> tokenize(std::string_view source) { return Lexer(source).run(); }

}  // namespace fernwick

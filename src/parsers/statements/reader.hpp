#pragma once

#include <functional>

#include "core/exceptions.hpp"
#include "models/statements/base.hpp"
#include "parsers/statements/utils.hpp"
#include "support/guard.hpp"

namespace fernwick {

/// Something that a statement reads or writes.
struct Operand {
  enum Kind { Name, Literal, Computed };

  Kind kind;
  Text bare;     ///< A name without qualifiers and subscripts, a literal without its quotes; else as written.
  Text written;  ///< As it stands in the source, on one line.
  Text qualifier;  ///< The outermost one of a name, or None.
};

/// The conditional phrases. Each goes by the word that marks it.
enum class Handler : std::uint16_t {
  None = static_cast<std::uint16_t>(Word::None),
  AtEnd = static_cast<std::uint16_t>(Word::End),
  EndOfPage = static_cast<std::uint16_t>(Word::EndOfPage),
  InvalidKey = static_cast<std::uint16_t>(Word::Invalid),
  SizeError = static_cast<std::uint16_t>(Word::Size),
  Exception = static_cast<std::uint16_t>(Word::Exception),
  Overflow = static_cast<std::uint16_t>(Word::Overflow),
};

/// Reads one statement or entry from a cursor, in the terms of the grammar. Separator commas, semicolons and
/// filler are invisible through it. What it requires and does not find is a `ParseError`.
///
/// A period ends every statement that is open. So once a nested statement has consumed one, this reader
/// is closed: it shows no more tokens, and each optional phrase that its parser asks for is absent.
class Reader {
 public:
  explicit Reader(Cursor& source) : cursor(source) {}

  Cursor& cursor;
  /// Set by the parsers that raise nothing: an operand that breaks off is then reported, and what was read of
  /// it kept.
  bool is_tolerant = false;

  // Words.

  const Token& peek() {
    if (is_closed_) return Cursor::no_token();
    while (is_noise(cursor.peek())) cursor.consume();
    return cursor.peek();
  }
  /// The token that comes `distance` places after the next one.
  const Token& ahead(int distance);
  const Token& take();

  /// These take any one of the words.
  bool at(auto... words) { return peek().is(words...); }
  bool accept(auto... words) { return at(words...) && (cursor.consume(), true); }
  /// Each of the words that is there, in this order.
  void skip(auto... words) { (accept(words), ...); }
  /// All of the words, or none of them.
  bool accept_phrase(std::same_as<Word> auto... words) {
    int distance = 0;
    if (!((ahead(distance++).word == words) && ...)) return false;
    skip(words...);
    return true;
  }
  void expect(Word word);
  /// The `ParseError` that says what was expected here, and what is here instead.
  nb::object error_for(std::string_view expected);
  [[noreturn]] void fail(std::string_view expected) { throw_exception(error_for(expected)); }

  // Operands.

  /// A name, unless it is the header of the next paragraph, exposed by a missing period.
  bool at_name() {
    const Token& token = peek();
    return token.type == TokenType::Identifier && !is_verb(token.word) && !(token.in_area_a && at_header());
  }
  /// Whether the next token heads a paragraph or section. Gives no warning.
  bool at_header();
  bool at_procedure_name() {
    return at_name() || (peek().is_number() && all_digits(peek().value) && !at_header());
  }
  bool at_operand();
  /// Whether a list of names or of operands goes on. The name of the next paragraph, which a missing period
  /// has exposed, ends it with a warning.
  bool more_names() { return list_goes_on() && at_name(); }
  bool more_procedure_names() { return list_goes_on() && at_procedure_name(); }
  bool more_operands() { return list_goes_on() && at_operand(); }
  bool at_lost_header();

  /// A name, a literal, a figurative constant, a function reference, LENGTH OF or ADDRESS OF.
  Operand operand();
  Operand identifier();
  /// An identifier's bare name.
  Text data_name();
  /// A paragraph or section. A qualifier is noted in the statement's metadata.
  Text procedure_name(ASTNode& statement);
  /// For the tolerant parsers: the bare text of an operand, or of whatever else is there. None at a period
  /// or a header.
  OptText any_operand();
  /// `any_operand`, with a literal in its quotes, so that it is never taken for a name.
  OptText any_value();
  /// `any_operand`, which the phrase just read requires: without one, an error says so.
  OptText required_operand(std::string_view phrase);
  /// The value of the next token, consumed, when it is an integer.
  std::optional<std::int64_t> accept_integer();

  std::size_t mark() { return peek(), cursor.mark(); }
  /// The tokens consumed since the mark, as written.
  Text written_since(std::size_t mark) const;

  // Statements.

  /// Consumes the verb.
  template <class T>
  Ref<T> begin() {
    return make<T>(take().location);
  }
  /// Consumes the terminator and the period, where they are.
  template <class T>
  Ref<ASTNode> end(Ref<T> statement, Word terminator = Word::None) {
    if (terminator != Word::None) accept(terminator);
    accept(Word::Period);
    return statement;
  }

  /// The statements up to a period, or to a word that belongs to a statement around them.
  Nodes body(const std::function<bool(const Token&)>& also_stops = nullptr);
  /// The statements of a body that only its own terminator closes: a branch of IF, an inline PERFORM. No
  /// handler around it waits inside it, so a phrase there goes to the innermost statement that can take it.
  Nodes scope_body();
  /// `body`, with another way of reading each statement. That way must consume something, or end the
  /// sentence.
  Nodes body_of(const std::function<OptRef<ASTNode>()>& statement, const std::function<bool()>& stops);
  bool at_end_of_body();
  /// Whether the next token is for another statement, or for one around this one.
  bool at_end_of_statement() { return is_statement_boundary(peek()) || at_end_of_body(); }
  bool is_closed() const { return is_closed_; }

  struct Phrase {
    Handler handler = Handler::None;
    bool is_negated = false;
    int length = 0;
  };
  /// The conditional phrase at the cursor, such as NOT ON SIZE ERROR, with or without its optional words.
  Phrase peek_phrase();
  /// Consumes such a phrase if it is of this kind and belongs to the statement that `terminator` would end.
  std::optional<Phrase> accept_handler(Handler handler, Word terminator);
  /// Runs `read`, which reads the body of that phrase.
  Nodes within(const Phrase& phrase, Word terminator, const std::function<Nodes()>& read);
  /// Reads a handler and its NOT form, in either order. False when neither is there.
  bool handlers(CobolStatement& statement, Handler handler, Word terminator, OptNodes& positive,
                OptNodes& negative);
  /// Whether `own` closes the statement at the cursor before anything closes one around it: a period, or a
  /// terminator that no statement opened on the way is waiting for. Scans from `offset` tokens on.
  bool own_terminator_comes_first(Word own, std::ptrdiff_t offset = 0);

  // Trouble.

  void report(std::string_view message, const Location& location) {
    report_parse_error(cursor.context(), message, location);
  }
  /// Reports to our own host that what is expected is not there.
  void report_missing(std::string_view expected);
  /// Runs `read`. When that fails, records the error and goes on to the next statement, so that a bad
  /// condition does not cost the tree the statements below it. Without a host the error is raised instead.
  void recovering(const std::function<void()>& read);
  /// Consumes a token that has no place in the grammar.
  void drop();
  void skip_to_boundary();

 private:
  static bool is_noise(const Token& token) { return token.word == Word::Separator || token.is_filler(); }
  /// A part of an operand is missing: a `ParseError`, or for a tolerant parser a report.
  void complain(std::string_view expected);
  bool list_goes_on();
  Text pass_over_suffixes();
  void pass_over_parentheses();
  bool leaves_phrase_to_outer(const Phrase& phrase, Word terminator);

  bool is_closed_ = false;
  bool has_dropped_ = false;
  bool has_handler_ = false;
};

/// The text that a node keeps of an operand: a literal as written, in its quotes, and a name bare.
inline Text kept_text(const Operand& operand) {
  return operand.kind == Operand::Literal ? operand.written : operand.bare;
}

/// A literal's value for a table or a branch: no quotes, except where they tell hexadecimal from text.
Text constant_value(const Operand& operand);

}  // namespace fernwick

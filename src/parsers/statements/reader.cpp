/*
 * Implements the reader through which statement parsers see a cursor: token access, operands,
 * conditional phrases, nested bodies and error recovery. Bodies call back into the statement
 * parsers, and the cursor's scope tells a nested reader which handler it stands in, so that it can
 * leave a NOT phrase to the statement outside. Each change of scope is undone by a keeper object,
 * even when reading throws. Looking at the next token consumes the noise before it, so marks and
 * look-back depend on whether a peek came first.
 */
#include "parsers/statements/reader.hpp"

#include <algorithm>
#include <charconv>

namespace fernwick {
namespace {

using enum Word;

std::string expectation(std::string_view expected, const Token& found) {
  return concat("Expected ", expected, ", found ", describe(found));
}

bool is_literal(const Token& token) {
  return token.is_string() || token.is_number() || token.type == TokenType::FigurativeConstant;
}

// Restores the cursor's scope when a body has been read, or has failed.
class ScopeKeeper {
 public:
  // The scope is copied here, so the keeper must be built before the scope is changed.
  explicit ScopeKeeper(Cursor& cursor) : cursor_(cursor), saved_(cursor.scope) {}
  ~ScopeKeeper() { cursor_.scope = saved_; }

 private:
  Cursor& cursor_;
  Cursor::Scope saved_;
};

}  // namespace

const Token& Reader::ahead(int distance) {
  if (!peek()) return Cursor::no_token();
  // Noise does not count towards the distance. For `A , B C` and a distance of 2, the comma leaves
  // it at 2, B makes it 1 and C makes it 0, at offset 3.
  std::ptrdiff_t offset = 0;
  while (distance > 0) distance -= !is_noise(cursor.peek(++offset));
  return cursor.peek(offset);
}

// Callers should look first: a closed reader shows no token through `peek`, but this would still
// consume one from the cursor.
const Token& Reader::take() {
  check_interrupt();
  peek();
  return cursor.consume();
}

void Reader::expect(Word word) {
  if (!accept(word)) fail(word == Period ? "a period" : concat('\'', text_of(word), '\''));
}

nb::object Reader::error_for(std::string_view expected) {
  const Token& found = peek();
  // At the end of the input the last token read gives the place, and 1:1 stands in when that has
  // none either.
  const Location& at = (found ? found : cursor.previous()).location;
  return make_parse_error(expectation(expected, found), at ? at : Location(1, 1));
}

bool Reader::at_operand() {
  const Token& token = peek();
  if (at_name() || is_literal(token) || token.is(Function)) return true;
  // These words count as operands only with what must follow them, so that LENGTH without OF is
  // left to the caller.
  if (token.is(Length, Address)) return ahead(1).is(Of);
  return token.is(All) && is_literal(ahead(1));
}

bool Reader::at_header() {
  if (!peek().in_area_a) return false;
  // Paragraphs are the PROCEDURE DIVISION's. Elsewhere a name in Area A goes on with an entry.
  if (const auto host = own_host(cursor); host && host->current_division.view() != "PROCEDURE") return false;
  return looks_like_paragraph_boundary(cursor);
}

// Unlike `at_header`, this warns each time it is true, so use it where the header really ends
// something and not for a mere look.
bool Reader::at_lost_header() {
  if (!at_header()) return false;
  warn_paragraph_boundary_swallowed(cursor);
  return true;
}

bool Reader::list_goes_on() {
  check_interrupt();
  return !at_lost_header();
}

// The next token must be the opening parenthesis. For `( A ( 1 ) )` the depth goes 1, 2, 1, 0. At
// a period or the end of the input it reports and returns without consuming the period.
void Reader::pass_over_parentheses() {
  const Location opening = peek().location;
  int depth = 0;
  do {
    if (!peek() || at(Period)) return report("Missing ')' to close this '('", opening);
    const Token& token = take();
    depth += token.is(LeftParen) - token.is(RightParen);
  } while (depth > 0);
}

// {OF name}... [(subscripts)] [(start:length)]. Gives the last qualifier.
Text Reader::pass_over_suffixes() {
  Text qualifier;
  while (true) {
    // A later qualifier replaces an earlier one, so `X OF A IN B` gives B. OF without an
    // identifier behind it is not consumed.
    if (at(Of, In) && ahead(1).type == TokenType::Identifier) {
      take();
      qualifier = take().text();
    } else if (cursor.peek().is(LeftParen) && !cursor.peek(-1).is(Separator)) {
      // In `A, (B)` the parenthesis starts something new. The `at` above has already consumed the
      // comma, hence the look back at the previous token.
      pass_over_parentheses();
    } else {
      return qualifier;
    }
  }
}

Operand Reader::identifier() {
  if (!at_name()) fail("a data name");
  const std::size_t start = mark();
  Text name = take().text();
  Text qualifier = pass_over_suffixes();
  // The text is taken after the suffixes have been passed, so it includes qualifiers and
  // subscripts, while the name stays bare.
  return {Operand::Name, std::move(name), written_since(start), std::move(qualifier)};
}

Text Reader::data_name() {
  if (!at_name()) fail("a data name");
  Text name = take().text();
  pass_over_suffixes();
  return name;
}

Operand Reader::operand() {
  if (at_name()) return identifier();
  if (!at_operand()) fail("a data name or a literal");

  const std::size_t start = mark();
  const Token& first = take();
  if (is_literal(first)) return {Operand::Literal, first.literal_text(), first.as_written()};
  if (first.is(All)) {
    // `at_operand` has already seen the literal behind ALL, so no check is needed here.
    take();
  } else if (first.is(Function)) {
    // LENGTH, RANDOM and SIGN are reserved words as well.
    if (at_name() || at(Length, Random, Sign)) {
      take();
      pass_over_suffixes();
    } else {
      // A strict parser throws here. A tolerant one goes on and keeps what was read so far as the
      // operand.
      complain("the name of a function");
    }
  } else if (!accept(Of)) {
    complain("'OF'");
  } else if (at_name()) {
    // The `accept` in the test above has consumed OF, so the name comes next.
    data_name();
  } else {
    complain("a data name");
  }
  const Text written = written_since(start);
  return {first.is(All) ? Operand::Literal : Operand::Computed, written, written};
}

Text Reader::procedure_name(ASTNode& statement) {
  if (!at_procedure_name()) fail("the name of a paragraph or section");
  Text name = take().text();
  if (accept(Of, In)) {
    if (!at_procedure_name()) fail("the name of a section");
    // The sections are keyed by paragraph: `A OF S THRU B OF T` leaves A with S and B with T. The
    // dictionary is created for the first qualifier only.
    if (!statement.metadata.contains("sections"_t)) statement.metadata.set("sections"_t, Dict());
    from_python<Dict>(statement.metadata.get("sections"_t).get()).set(name, take().text());
  }
  return name;
}

OptText Reader::any_operand() {
  if (!peek() || at(Period) || at_header()) return {};
  return at_operand() ? operand().bare : take().text();
}

OptText Reader::any_value() {
  if (!peek() || at(Period) || at_header()) return {};
  return at_operand() ? kept_text(operand()) : take().text();
}

OptText Reader::required_operand(std::string_view phrase) {
  OptText operand = any_operand();
  if (operand.is_none()) report_missing(concat("an operand after ", phrase));
  return operand;
}

void Reader::complain(std::string_view expected) {
  if (!is_tolerant) fail(expected);
  report_missing(expected);
}

// Where the operand is missing: after the last token read, when the next one is on a line of its own. Only
// our own host hears of it: other callers expect these parsers to stay silent.
void Reader::report_missing(std::string_view expected) {
  if (!own_host(cursor)) return;
  const Token& found = peek();
  // Only the position moves back to the previous token; the message still describes the one found.
  const Location& at = (found && !at_header() ? found : cursor.previous()).location;
  report(expectation(expected, found), at ? at : Location(1, 1));
}

std::optional<std::int64_t> Reader::accept_integer() {
  if (!peek().is_number()) return std::nullopt;
  std::string_view digits = peek().value;
  // `from_chars` takes a minus sign but no plus sign, so `+5` needs this to give 5.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Overflow or leftover characters, as in `1.5`, give nothing, and the token stays unconsumed for
  // another reading.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  take();
  return value;
}

Text Reader::written_since(std::size_t mark) const {
  std::size_t end = cursor.mark();
  while (end > mark && is_noise(cursor.consumed(end - 1))) --end;
  // Noise after the operand may have been consumed by a peek, so it is trimmed before this count.
  if (end == mark + 1) return cursor.consumed(mark).as_written();

  std::string text;
  for (std::size_t i = mark; i < end; ++i) append_as_written(text, cursor.consumed(i));
  return Text(text);
}

// Works by lookahead alone. For NOT ON SIZE ERROR the length grows to 1 for NOT, 2 for ON, 3 for
// SIZE and 4 for ERROR, which is how many tokens `accept_handler` then takes.
Reader::Phrase Reader::peek_phrase() {
  if (!at(Not, At, On, End, EndOfPage, Eop, Invalid, Size, Exception, Overflow)) return {};
  Phrase phrase{.is_negated = at(Not)};
  int length = phrase.is_negated;
  length += ahead(length).is(At, On);
  const Word word = ahead(length++).word, next = ahead(length).word;
  switch (word) {
    case End:
      // END PROGRAM and END DECLARATIVES close larger units and must not pass for AT END.
      if (next == Program || next == Declaratives) return {};
      break;
    case Size:
      if (next != Error) return {};
      ++length;
      break;
    case Invalid: length += next == Key; break;
    case Eop:
    case EndOfPage:
    case Exception:
    case Overflow: break;
    default: return {};
  }
  // EOP is folded into END-OF-PAGE, so callers compare with one handler.
  phrase.handler = static_cast<Handler>(word == Eop ? EndOfPage : word);
  phrase.length = length;
  return phrase;
}

// In `START F INVALID KEY READ G NOT INVALID KEY ... END-START` the NOT phrase is the START's: a statement
// inside a handler may have phrases of its own only when its own terminator follows.
bool Reader::leaves_phrase_to_outer(const Phrase& phrase, Word terminator) {
  // A statement that has already taken a handler keeps the NOT form for itself.
  if (!phrase.is_negated || has_handler_ || cursor.scope.handler != static_cast<Word>(phrase.handler))
    return false;
  return !own_terminator_comes_first(terminator);
}

bool Reader::own_terminator_comes_first(Word own, std::ptrdiff_t offset) {
  // The terminators that the statements opened on the way wait for, innermost last.
  std::vector<Word> awaited;
  for (std::size_t seen = 0; seen < limits::phrase_lookahead; ++offset, ++seen) {
    const Token& token = cursor.peek(offset);
    if (!token || token.is(Period)) return false;
    if (const Word closer = terminator_of(token.word); closer != None) {
      awaited.push_back(closer);
    } else if (role_of(token.word) == Role::Terminator) {
      // An explicit terminator closes every statement opened since the one it ends.
      const auto match = std::find(awaited.rbegin(), awaited.rend(), token.word);
      if (match == awaited.rend()) return token.word == own;
      // With END-IF and END-READ awaited in that order, END-IF removes both, as the inner READ
      // ends with the IF.
      awaited.erase(std::prev(match.base()), awaited.end());
    }
  }
  return false;
}

std::optional<Reader::Phrase> Reader::accept_handler(Handler handler, Word terminator) {
  const Phrase phrase = peek_phrase();
  if (phrase.handler != handler || leaves_phrase_to_outer(phrase, terminator)) return std::nullopt;
  for (int i = 0; i < phrase.length; ++i) take();
  has_handler_ = true;
  return phrase;
}

Nodes Reader::within(const Phrase& phrase, Word terminator, const std::function<Nodes()>& read) {
  const ScopeKeeper keeper(cursor);
  // Inside a NOT body no handler is recorded, so a NOT phrase found there is not held back for the
  // statement outside.
  cursor.scope.handler = phrase.is_negated ? None : static_cast<Word>(phrase.handler);
  cursor.scope.terminator = terminator;
  return read();
}

bool Reader::handlers(CobolStatement& statement, Handler handler, Word terminator, OptNodes& positive,
                      OptNodes& negative) {
  bool seen[2] = {false, false};
  // A second phrase of one form belongs to a statement around this one.
  while (peek_phrase().handler == handler && !seen[peek_phrase().is_negated]) {
    const auto phrase = accept_handler(handler, terminator);
    if (!phrase) break;
    seen[phrase->is_negated] = true;
    const Nodes statements = within(*phrase, terminator, [&] { return body(); });
    // A phrase with no statements leaves its clause untouched, though the result is still true.
    if (!statements.empty()) statement.set_clause(phrase->is_negated ? negative : positive, statements);
  }
  return seen[0] || seen[1];
}

bool Reader::at_end_of_body() {
  const Token& token = peek();
  // Verbs are tested before the boundary check, because a verb starts the body's next statement.
  if (is_verb(token.word)) return false;
  if (!token || (is_statement_boundary(token) && !token.is(Next))) return true;
  // The header test comes last because it warns.
  return token.is(End) || peek_phrase().handler != Handler::None || at_lost_header();
}

Nodes Reader::scope_body() {
  const ScopeKeeper keeper(cursor);
  cursor.scope.handler = None;
  cursor.scope.terminator = None;
  return body();
}

Nodes Reader::body_of(const std::function<OptRef<ASTNode>()>& statement, const std::function<bool()>& stops) {
  Nodes statements;
  const ScopeKeeper keeper(cursor);
  // The keeper above restores the depth as well, so it counts nesting and not the number of bodies
  // read.
  if (++cursor.scope.depth > limits::nesting || !stack_has_room()) {
    if (cursor.context().is_none()) throw_too_deep();
    report("Statements are nested too deeply; the rest of the sentence is left out", peek().location);
    while (peek() && !accept(Period)) take();
    is_closed_ = true;
  }
  while (!stops()) {
    const std::size_t start = cursor.mark();
    const Token* first = &cursor.peek();
    if (const Ref<ASTNode> node = statement()) statements.append(node);
    // A parser that is not ours may fail to move on.
    if (cursor.mark() == start && &cursor.peek() == first && !at_end_of_body()) take();
    // A statement that ended in a period closes this reader too, and so the periods travel
    // outwards through the open statements.
    is_closed_ = cursor.previous().is(Period);
  }
  return statements;
}

Nodes Reader::body(const std::function<bool(const Token&)>& also_stops) {
  const auto statement = [this] {
    OptRef<ASTNode> node;
    recovering([&] {
      if ((node = try_parse_nested_statement(cursor))) return;
      // Resetting the flag allows one warning for each unreadable stretch, not one for each token.
      has_dropped_ = false;
      drop();
      skip_to_boundary();
    });
    return node;
  };
  return body_of(statement, [&] { return at_end_of_body() || (also_stops && also_stops(peek())); });
}

void Reader::recovering(const std::function<void()>& read) {
  const Any error = error_of(read);
  if (error.is_none()) return;
  const Any host = attribute_of(cursor.context(), "host"_t);
  if (!has_attribute(host, "add_error"_t)) throw_exception(error.get());
  call_method(host.get(), "add_error"_t, error);
  // After a period the cursor is already at a new sentence, and skipping would lose tokens from
  // it.
  if (!cursor.previous().is(Period)) skip_to_boundary();
}

void Reader::drop() {
  const Token& token = take();
  if (const auto host = own_host(cursor); host && !std::exchange(has_dropped_, true))
    host->add_warning(Text(skipped_content_message(token)));
}

void Reader::skip_to_boundary() {
  while (!at_end_of_statement()) take();
}

Text constant_value(const Operand& operand) {
  const std::string_view written = operand.written;
  const std::size_t quote = written.find_first_of("'\"");
  // `X'1F'` has an X before its quote and stays as written, while `'AB'` starts with the quote and
  // gives AB.
  const bool is_hexadecimal = quote != written.npos && quote > 0 && to_upper(written[quote - 1]) == 'X';
  return operand.kind == Operand::Literal && !is_hexadecimal ? operand.bare : operand.written;
}

}  // namespace fernwick

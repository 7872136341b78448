/*
 * Turns the tokens of INITIALIZE and INSPECT into statement nodes; the cursor of the shared
 * `Reader` is the state that the helpers have in common. For INSPECT, the keyword after the
 * operand picks the reader for tallying, replacing or converting, which fills in the node as it
 * goes. One ALL or LEADING can serve several values, so the readers look ahead to tell a further
 * value from the next counter or a paragraph. The helpers must be called in source order, as one
 * starts where the last one stopped.
 */
#include "models/statements/data.hpp"
#include "parsers/statements/using_phrase.hpp"
#include "parsers/statements/verb_parser.hpp"

namespace fernwick {
namespace {

using enum Word;

// Decides both whether a VALUE phrase may begin and where the REPLACING list ends: a category left
// out here would stop that list early.
bool is_category(const Token& token) {
  return token.is(Alphabetic, Alphanumeric, AlphanumericEdited, National, NationalEdited, Numeric,
                  NumericEdited, Dbcs, Egcs);
}

// INITIALIZE identifier... [[WITH] FILLER] [{ALL | category} [TO] VALUE]
//     [[THEN] REPLACING {category [DATA] BY operand}...] [[THEN] [TO] DEFAULT]
Ref<ASTNode> parse_initialize(Reader& in) {
  auto initialize = in.begin<InitializeStatement>();
  // DEFAULT has to end the targets, because it belongs to the last phrase.
  while ((in.at_name() || in.peek().is_string()) && !in.at(Default) && !own_host_sees_header(in)) {
    initialize->append_operand(initialize->targets, in.operand().bare);
  }
  in.skip(With);
  initialize->with_filler = in.accept(Filler);
  // ALL or a category counts as this phrase only when TO or VALUE follows, so the next token is
  // checked before anything is taken.
  if ((in.at(All) || is_category(in.peek())) && in.ahead(1).is(To, Value)) {
    in.take();
    in.skip(To, Value);
  }
  // THEN can also open the DEFAULT phrase below, so here it is tested together with REPLACING.
  if (in.accept(Replacing) || in.accept_phrase(Then, Replacing)) {
    while (is_category(in.peek())) {
      const Text category = in.take().text().upper();
      in.skip(Data, By);
      // REPLACING NUMERIC DATA BY 0 ALPHANUMERIC BY 'X' gives two clauses, one for each category;
      // a category without an operand gives none.
      if (const OptText value = in.any_operand(); !value.is_none())
        initialize->add_replacing_clause(category, value);
    }
  }
  if (in.at(Then, To, Default)) in.skip(Then, To, Default);
  return in.end(initialize);
}

// ALL is never part of a value here: it begins the next phrase.
bool at_value(Reader& in) { return in.at_operand() && !in.at(All); }
OptText accept_value(Reader& in) { return at_value(in) ? kept_text(in.operand()) : Text(); }

struct Bounds {
  OptText before, after;
};

// [BEFORE [INITIAL] operand] [AFTER [INITIAL] operand], in either order
Bounds read_bounds(Reader& in) {
  Bounds bounds;
  // A keyword is taken only while its own bound is unset, so a second BEFORE ends the loop and
  // stays for the caller.
  while ((in.at(Before) && bounds.before.is_none()) || (in.at(After) && bounds.after.is_none())) {
    OptText& bound = in.take().is(Before) ? bounds.before : bounds.after;
    in.skip(Initial);
    if ((bound = accept_value(in)).is_none()) break;
  }
  return bounds;
}

// Whether the name at the cursor is followed by FOR, which tells the next counter from one more value.
bool at_counter(Reader& in) {
  if (!in.at_name()) return false;
  std::ptrdiff_t offset = 1;
  for (int depth = 0;; ++offset) {
    const Token& token = in.cursor.peek(offset);
    if (!token || token.is(Period)) return false;
    // In C OF R (I) FOR, OF makes the scan pass over R as well, the subscript is passed over by
    // depth, and FOR is then the deciding token.
    if (depth == 0 && token.is(Of, In)) {
      ++offset;
    } else if (depth == 0 && !token.is(LeftParen, Separator) && !token.is_filler()) {
      return token.is(For);
    }
    // Counted after the tests above, so a closing parenthesis is still seen at depth 1 and does
    // not decide the answer itself.
    depth += token.is(LeftParen) - token.is(RightParen);
  }
}

// In ALL 'A' 'B' C2 FOR CHARACTERS, 'B' is one more value for ALL, while C2 is refused because FOR
// follows it and so becomes the next counter.
bool at_further_value(Reader& in) {
  return at_value(in) && !at_counter(in) && !looks_like_paragraph_boundary(in.cursor);
}

// {counter FOR {CHARACTERS bounds | {ALL | LEADING} {operand bounds}...}...}...
void read_tallying(Reader& in, InspectStatement& inspect) {
  while (in.at_name() && !looks_like_paragraph_boundary(in.cursor)) {
    const Text counter = in.data_name();
    // A name without FOR is still recorded, as a CHARACTERS clause with neither value nor bounds,
    // and ends the phrase.
    if (!in.accept(For)) return inspect.add_tallying_clause(counter, "CHARACTERS"_t, {}, {}, {});
    if (!in.at(Characters, All, Leading)) return;
    do {
      const Token& kind = in.take();
      do {
        const OptText value = kind.is(Characters) ? OptText() : accept_value(in);
        const Bounds bounds = read_bounds(in);
        inspect.add_tallying_clause(counter, kind.text().upper(), value, bounds.before, bounds.after);
      } while (!kind.is(Characters) && at_further_value(in));
      // A FOR repeated before another kind, as in C FOR ALL 'A' FOR LEADING 'B', is passed over so
      // that the loop goes on with the same counter.
      if (in.at(For) && in.ahead(1).is(Characters, All, Leading)) in.take();
    } while (in.at(Characters, All, Leading));
  }
}

// {CHARACTERS BY operand bounds | {ALL | LEADING | FIRST} {operand BY operand bounds}...}...
void read_replacing(Reader& in, InspectStatement& inspect) {
  while (in.at(Characters, All, Leading, First)) {
    const Token& kind = in.take();
    do {
      // ALL 'A' BY 'B' 'C' BY 'D' gives two ALL clauses; CHARACTERS has no operand of its own, so
      // its name stands in for one and the loop runs once.
      const Text from = kind.is(Characters) ? "CHARACTERS"_t : accept_value(in).or_else(""_t);
      const Text to = in.accept(By) && in.at_operand() ? kept_text(in.operand()) : ""_t;
      const Bounds bounds = read_bounds(in);
      inspect.add_replacing_clause(kind.text().upper(), from, to, bounds.before, bounds.after);
    } while (!kind.is(Characters) && at_further_value(in));
  }
}

// operand TO operand bounds. The node has no place for these bounds but its operands.
void read_converting(Reader& in, InspectStatement& inspect) {
  const auto at_characters = [&] { return in.at_operand() && !in.peek().is_number(); };
  if (!at_characters()) return;
  const Text from = kept_text(in.operand());
  // The node is set only when both operands are there and neither is a number; what is left over
  // is dropped by parse_inspect.
  if (!in.accept(To) || !at_characters()) return;
  inspect.set_converting(from, kept_text(in.operand()));
  const Bounds bounds = read_bounds(in);
  inspect.add_operand(bounds.before);
  inspect.add_operand(bounds.after);
}

// INSPECT operand {TALLYING ... [REPLACING ...] | REPLACING ... | CONVERTING ...}
Ref<ASTNode> parse_inspect(Reader& in) {
  auto inspect = in.begin<InspectStatement>();
  inspect->set_operand(inspect->target, in.any_value());
  if (in.at(Tallying, Replacing, Converting)) {
    const Token& kind = in.take();
    inspect->inspect_type = kind.text().upper();
    (kind.is(Tallying) ? read_tallying : kind.is(Replacing) ? read_replacing : read_converting)(in, *inspect);
  }
  while (!in.accept(Period) && !in.at_end_of_statement()) {
    // Changing the type also closes this branch, so a further REPLACING is dropped like other
    // unread tokens.
    if (inspect->inspect_type == "TALLYING" && in.accept(Replacing)) {
      inspect->inspect_type = "TALLYING_REPLACING"_t;
      read_replacing(in, *inspect);
    } else {
      in.drop();
    }
  }
  return inspect;
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_statements_fill_scan_verbs, module) {
  module.doc() = "The parsers of INITIALIZE and INSPECT.";
  import_for_parsers({"fernwick.models.statements.data"});
  bind_tolerant_parser<Word::Initialize, parse_initialize>(
      module, "InitializeStatementParser",
      "Parser for INITIALIZE statements.\n\n"
      "INITIALIZE identifier-1 [identifier-2 ...]\n"
      "    [REPLACING {category} [DATA] BY {value} ...]");
  bind_tolerant_parser<Word::Inspect, parse_inspect>(module, "InspectStatementParser",
                                                     "Parser for INSPECT statements.\n\n"
                                                     "INSPECT identifier TALLYING ...\n"
                                                     "INSPECT identifier REPLACING ...\n"
                                                     "INSPECT identifier CONVERTING from TO to");
}

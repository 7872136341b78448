/*
 * Parses CALL and its exception and overflow handlers. parse_call starts the node,
 * read_program_name reads what is called, and read_phrases loops over the phrases until a token
 * fits none of them. The statements inside a handler are read by whichever parser the registry
 * finds for them. Errors stay inside: the node is returned even if reading stops halfway.
 */
#include "core/registry.hpp"
#include "models/statements/call.hpp"
#include "parsers/statements/using_phrase.hpp"
#include "parsers/statements/verb_parser.hpp"

namespace fernwick {
namespace {

using enum Word;

// CALL has no NOT ON OVERFLOW. Unless an enclosing statement waits for one, it is skipped like a stray verb.
bool at_stray_not_overflow(Reader& in, Word enclosing_handler) {
  const auto phrase = in.peek_phrase();
  return phrase.is_negated && phrase.handler == Handler::Overflow && enclosing_handler != Overflow;
}

void skip_unsupported_statement(Reader& in, const Any& context) {
  // Asked before the first token is taken, because without its NOT the phrase would no longer look
  // the same.
  const bool is_phrase = in.peek_phrase().length > 0;
  // Taking the verb first makes sure that the body moves on, wherever the skip to the boundary
  // stops.
  const Token& verb = in.take();
  if (!verb.value.empty()) {
    warn_host(attribute_of(context, "host"_t),
              concat("Unsupported statement '", verb.value.upper(), '\'', at_line(verb),
                     " skipped inside a CALL exception/overflow handler: no parser is registered for this "
                     "verb; its tokens "
                     "were discarded up to the next statement boundary"));
  }
  // For NOT ON OVERFLOW the NOT is already taken, and the two other words go here.
  if (is_phrase) in.skip(On, Overflow);
  in.skip_to_boundary();
}

// The parsers of a handler come from the registry on the cursor, not from the context.
OptRef<ASTNode> read_handler_statement(Reader& in) {
  const Any registry = in.cursor.registry();
  const Any parser = registry.is_none() ? Any() : find_parser(registry, in.cursor);
  if (parser.is_none()) {
    skip_unsupported_statement(in, in.cursor.context());
    return {};
  }
  OptRef<ASTNode> statement;
  const auto read = [&] { statement = run_parser(parser, in.cursor, {}); };
  // With a host, the reader recovers from an error by itself. Without one, the error is caught
  // here and a token dropped, so that the next attempt does not start at the same place.
  if (own_host(in.cursor)) {
    in.recovering(read);
  } else if (!error_of(read).is_none() && in.peek()) {
    in.take();
  }
  return statement;
}

bool read_handler(Reader& in, CallStatement& call) {
  const Reader::Phrase next = in.peek_phrase();
  const bool is_overflow = next.handler == Handler::Overflow;
  // Turns away NOT ON OVERFLOW and the handlers of other statements, leaving their tokens for the
  // caller.
  if (is_overflow ? next.is_negated : next.handler != Handler::Exception) return false;
  if (!in.accept_handler(next.handler, EndCall)) return false;

  // Taken before the body is entered, since the check for a stray NOT ON OVERFLOW needs the
  // handler around this CALL, not the one about to be read.
  const Word enclosing_handler = in.cursor.scope.handler;
  const Nodes body = in.within(next, EndCall, [&] {
    return in.body_of([&] { return read_handler_statement(in); },
                      [&] { return in.at_end_of_body() && !at_stray_not_overflow(in, enclosing_handler); });
  });
  OptNodes& clause = is_overflow       ? call.on_overflow
                     : next.is_negated ? call.not_on_exception
                                       : call.on_exception;
  // An ON OVERFLOW without statements is stored as an empty list, but an empty EXCEPTION clause as
  // none.
  call.set_clause(clause, is_overflow || !body.empty() ? OptNodes(body) : OptNodes());
  return true;
}

bool read_program_name(Reader& in, CallStatement& call) {
  // When the cursor has no context of its own, the one held by its object receives the reports.
  const Any context =
      in.cursor.context().is_none() ? attribute_of(in.cursor.object(), "_context"_t) : in.cursor.context();
  const Token& name = in.peek();
  if (name.is_string() || in.at_name()) {
    // The flag is true for an identifier and false for a literal.
    call.set_called_program(in.operand().bare, !name.is_string());
    return true;
  }
  if (!name) {
    // No token is left to point at, so the report uses the place of the CALL.
    report_parse_error(context, "CALL statement requires a program name (literal or variable)",
                       call.location);
  } else {
    report_parse_error(context,
                       concat("Expected program name (literal or identifier), found ", name_of(name.type)),
                       name.location);
    // Takes the unexpected token, as read_phrases will not run to deal with it.
    in.take();
  }
  return false;
}

// The phrases may come in any order. The loop itself takes the closing period or END-CALL.
void read_phrases(Reader& in, CallStatement& call) {
  while (!in.accept(Period, EndCall)) {
    if (in.accept(Using)) {
      read_using_phrase(in,
                        [&](const Text& name, const Text& mode) { call.add_using_parameter(name, mode); });
    } else if (in.at(Returning, Giving)) {
      // RETURNING and GIVING fill separate fields, and the word just taken decides which.
      OptText& result = in.take().is(Returning) ? call.returning_parameter : call.giving_parameter;
      if (in.at_name() || (in.at(Address) && in.at_operand())) {
        call.set_operand(result, in.operand().bare);
      } else {
        // Reports the missing name and goes on, so that later phrases are still read.
        in.report_missing(concat("a data name after ", in.cursor.previous().value.upper()));
      }
    } else if (!read_handler(in, call)) {
      // The token belongs to no phrase of this CALL and is left for the caller.
      return;
    }
  }
}

// CALL {literal | identifier} [USING argument...] [RETURNING identifier] [GIVING identifier]
//     [[ON] EXCEPTION statements] [NOT [ON] EXCEPTION statements] [[ON] OVERFLOW statements] [END-CALL]
Ref<ASTNode> parse_call(Reader& in) {
  auto call = in.begin<CallStatement>();
  const auto read = [&] {
    if (read_program_name(in, *call)) read_phrases(in, *call);
  };
  // Whatever goes wrong, the call itself is kept.
  if (own_host(in.cursor)) {
    in.recovering(read);
  } else {
    error_of(read);
  }
  // Returned without in.end, unlike in the other parsers: read_phrases has dealt with the
  // terminator.
  return call;
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_statements_subprogram_verb, module) {
  module.doc() = "The parser of CALL.";
  import_for_parsers({"fernwick.models.statements.call"});
  bind_parser<Word::Call, parse_call>(module, "CallStatementParser", "Parser for CALL statements.");
}

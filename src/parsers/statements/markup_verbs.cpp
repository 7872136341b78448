/*
 * Recognises XML and JSON statements whose action is GENERATE or PARSE, turns them into nodes and
 * binds the parser to Python. The recogniser looks ahead without consuming; the parser then takes
 * the verb and action, the operand, an optional source, the loose phrases and the exception
 * handlers. A mark set after the operands ties the last steps together, because the words consumed
 * from there on become the statement's clause text.
 */
#include <ranges>

#include "models/statements/data.hpp"
#include "parsers/statements/verb_parser.hpp"

namespace fernwick {
namespace {

using enum Word;

bool at_markup_statement(Cursor& cursor) {
  constexpr int farthest_action = 5;
  if (!cursor.peek().is(Xml, Json)) return false;
  int offset = 1;
  while (offset < farthest_action && cursor.peek(offset).is_filler()) ++offset;
  // The offset stops at 5, so at most four filler words may stand between the verb and its action.
  return cursor.peek(offset).is(Generate, Parse);
}

OptText accept_item(Reader& in) {
  const Token& next = in.peek();
  // A token without a value is no operand, unless it is a string, since a literal may be empty.
  return (next.value.empty() && !next.is_string()) || is_statement_boundary(next) ? OptText()
                                                                                  : in.any_operand();
}

// SUPPRESS and its WHEN ZERO, WHEN SPACES and so on look like the start of something else.
bool at_suppress_phrase(Reader& in, bool is_suppressing) {
  return in.at(Suppress) ||
         (is_suppressing && in.at(When) && in.ahead(1).type == TokenType::FigurativeConstant);
}

// Passes over the phrases before the handlers. Only the processing procedure, which control reaches, has
// fields.
void read_phrases(Reader& in, XmlJsonStatement& statement) {
  // The suppress test comes first because the boundary test could end the loop at those words.
  // Once SUPPRESS has been taken the flag stays set, so a later WHEN with a figurative constant is
  // passed over too.
  for (bool is_suppressing = false; at_suppress_phrase(in, is_suppressing) || !in.at_end_of_statement();) {
    if (in.accept_phrase(Processing, Procedure)) {
      in.skip(Is);
      if (in.at_procedure_name()) statement.processing_procedure = in.procedure_name(statement);
      if (in.accept(Thru, Through) && in.at_procedure_name())
        statement.processing_procedure_thru = in.procedure_name(statement);
    } else {
      is_suppressing |= in.take().is(Suppress);
    }
  }
}

// The values of the tokens consumed since the mark, a literal in its quotes.
Text words_since(const Cursor& cursor, std::size_t mark) {
  std::vector<Text> words;
  for (std::size_t i = mark; i < cursor.mark(); ++i) {
    const Token& token = cursor.consumed(i);
    if (!token.is_filler() && !token.is(Period))
      words.push_back(token.is_string() ? token.as_written() : token.text());
  }
  // The views point into `words`, which therefore has to outlive the join.
  return words.empty()
             ? Text()
             : Text(join(words | std::views::transform([](const Text& word) { return word.view(); }), " "));
}

// {XML | JSON} {GENERATE receiver FROM source | PARSE source} phrase...
//     [[ON] EXCEPTION statements] [NOT [ON] EXCEPTION statements] [END-XML | END-JSON]
Ref<ASTNode> parse_markup(Reader& in) {
  const Token& first = in.take();
  const Token& second = in.take();
  const Text verb = first.text().upper(), action = second.text().upper();
  const Word terminator = first.is(Xml) ? EndXml : EndJson;
  auto statement = make<XmlJsonStatement>(verb, action, first.location);

  statement->set_operand(statement->primary_operand, accept_item(in));
  if (statement->primary_operand.is_none()) {
    in.report(concat(verb, ' ', action, " requires an operand"), first.location);
    return statement;
  }
  if (second.is(Generate) && in.accept(From)) {
    statement->set_operand(statement->from_item, accept_item(in));
    if (statement->from_item.is_none())
      in.report(concat(verb, " GENERATE requires a source item after FROM"), first.location);
  }

  const std::size_t start = in.mark();
  read_phrases(in, *statement);
  in.handlers(*statement, Handler::Exception, terminator, statement->on_exception,
              statement->not_on_exception);
  // This comes before `end`, so the closing END-XML or END-JSON stays out of the text, while the
  // words of the handlers are in it.
  statement->clause_text = words_since(in.cursor, start);
  return in.end(statement, terminator);
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_statements_markup_verbs, module) {
  module.doc() = "The parser of XML and JSON statements.";
  import_for_parsers({"fernwick.models.statements.data"});
  // Two different words open this statement, so no single verb is bound and the predicate
  // recognises it instead.
  bind_tolerant_parser<Word::None, parse_markup, at_markup_statement>(
      module, "XmlJsonStatementParser", "Parser for XML and JSON GENERATE and PARSE statements.");
  module.attr("__all__") = List<Text>{"XmlJsonStatementParser"_t};
}

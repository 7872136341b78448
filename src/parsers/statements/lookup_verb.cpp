#include <ranges>

#include "models/statements/control.hpp"
#include "parsers/statements/verb_parser.hpp"

namespace fernwick {
namespace {

using enum Word;

// The values of its tokens, with a blank between them. A string literal keeps its quotes: without them
// WHEN K = 'A' would read as a comparison with a data item named A.
Text read_condition_words(Reader& in) {
  std::vector<Text> words;
  while (in.peek() && !in.at(At) && !is_statement_boundary(in.peek()) && !in.at_header()) {
    const Token& token = in.take();
    words.push_back(token.is_string() ? token.as_written() : token.text());
  }
  return Text(join(words | std::views::transform([](const Text& word) { return word.view(); }), " "));
}

// What begins a selector of an EVALUATE and never a condition.
bool begins_selector(const Token& token) {
  return token.is_string() || token.is_number() || token.type == TokenType::FigurativeConstant ||
         token.is(AnyValue, True, False, Plus, Minus);
}

// Straight in a branch of an EVALUATE, a SEARCH takes the WHEN with a condition that it needs, and a later
// WHEN only when END-SEARCH closes it: otherwise it is the EVALUATE's next branch. WHEN OTHER is always the
// EVALUATE's.
bool when_is_own(Reader& in, const SearchStatement& search) {
  if (in.ahead(1).is(Other)) return false;
  if (in.cursor.scope.handler != When) return true;
  if (search.when_clauses.empty() && !begins_selector(in.ahead(1))) return true;
  return in.own_terminator_comes_first(EndSearch, 1);
}

// SEARCH [ALL] table [VARYING identifier] [[AT] END statements] {WHEN condition statements}... [END-SEARCH]
Ref<ASTNode> parse_search(Reader& in) {
  auto search = in.begin<SearchStatement>();
  if (in.accept(All)) search->metadata.set("is_search_all"_t, true);
  search->table_name = in.any_operand();
  if (in.accept(Varying)) search->varying_variable = in.required_operand("VARYING");

  while (true) {
    if (const auto phrase = in.peek_phrase(); phrase.handler == Handler::AtEnd && !phrase.is_negated) {
      // The phrase as it was recognised, ON END as well as AT END: each round must move on.
      for (int word = 0; word < phrase.length; ++word) in.take();
      if (const Nodes body = in.body(); !body.empty()) search->set_clause(search->at_end_clause, body);
    } else if (in.at(When) && when_is_own(in, *search)) {
      in.take();
      const Text condition = read_condition_words(in);
      const Nodes body = in.body();
      if (body.empty() && in.at_header()) in.report_missing("a statement after WHEN");
      search->add_when_clause(condition, body);
    } else if (in.at_end_of_body()) {
      return in.end(search, EndSearch);
    } else {
      in.drop();
    }
  }
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_statements_lookup_verb, module) {
  module.doc() = "The parser of SEARCH.";
  import_for_parsers({"fernwick.models.statements.control"});
  bind_tolerant_parser<Word::Search, parse_search>(module, "SearchStatementParser",
                                                   "Parser for SEARCH and SEARCH ALL statements.");
}

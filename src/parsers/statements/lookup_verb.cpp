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
  while (in.peek() && !in.at(At) && !is_statement_boundary(in.peek())) {
    const Token& token = in.take();
    words.push_back(token.is_string() ? token.as_written() : token.text());
  }
  return Text(join(words | std::views::transform([](const Text& word) { return word.view(); }), " "));
}

// SEARCH [ALL] table [VARYING identifier] [[AT] END statements] {WHEN condition statements}... [END-SEARCH]
Ref<ASTNode> parse_search(Reader& in) {
  auto search = in.begin<SearchStatement>();
  if (in.accept(All)) search->metadata.set("is_search_all"_t, true);
  search->table_name = in.any_operand();
  if (in.accept(Varying)) search->varying_variable = in.any_operand();

  while (true) {
    if (const auto phrase = in.peek_phrase(); phrase.handler == Handler::AtEnd && !phrase.is_negated) {
      // The phrase as it was recognised, ON END as well as AT END: each round must move on.
      for (int word = 0; word < phrase.length; ++word) in.take();
      if (const Nodes body = in.body(); !body.empty()) search->set_clause(search->at_end_clause, body);
    } else if (in.accept(When)) {
      const Text condition = read_condition_words(in);
      search->add_when_clause(condition, in.body());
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
  bind_parser<Word::Search, parse_search>(module, "SearchStatementParser",
                                          "Parser for SEARCH and SEARCH ALL statements.");
}

/*
 * Keeps statement parsers in registration order and picks the first that accepts the statement at
 * a cursor. Adding a parser extends three parallel lists, so one position means the same parser in
 * each. A lookup narrows the candidates by the statement's first word, using a list built when
 * that word is first met and dropped when a parser is added. A statement that starts with filler
 * skips this narrowing.
 */
#include "core/registry.hpp"

#include "core/cursor.hpp"
#include "support/bind.hpp"

namespace fernwick {

void StatementParserRegistry::add(const Any& parser) {
  const auto* ours = as<IStatementParser>(parser);
  parsers_ = nb::borrow<nb::tuple>(parsers_ + nb::make_tuple(parser));
  // A parser from Python, or one subclassed there, may accept any statement, so it gets no word
  // and stays a candidate for all of them.
  first_words_.push_back(ours && !ours->is_subclassed() ? ours->first_word() : Word::None);
  ours_.push_back(ours);
  // The two caches go together: slots index into the asked lists, and neither knows the new
  // position.
  slots_.clear();
  asked_.clear();
}

const std::vector<std::uint32_t>& StatementParserRegistry::asked_for(Word word) const {
  if (slots_.empty()) slots_.assign(std::size(word_table), -1);
  std::int32_t& slot = slots_[static_cast<std::size_t>(word)];
  if (slot < 0) {
    slot = static_cast<std::int32_t>(asked_.size());
    // With first words A, None and B at positions 0, 1 and 2, the list for A is 0, 1 and for B 1,
    // 2: filtering keeps the order of registration.
    auto& positions = asked_.emplace_back();
    for (std::size_t i = 0; i < first_words_.size(); ++i) {
      if (first_words_[i] == word || first_words_[i] == Word::None)
        positions.push_back(static_cast<std::uint32_t>(i));
    }
  }
  return asked_[static_cast<std::size_t>(slot)];
}

Any StatementParserRegistry::find(Cursor& cursor) const {
  const Token& next = cursor.peek();
  const auto ask = [&](std::size_t position) {
    const Any parser = nb::handle(parsers_[position]);
    // One of ours is asked directly, unless Python code has since given it a class of its own.
    const IStatementParser* ours = ours_[position];
    const bool matches =
        ours && !ours->is_subclassed() ? ours->matches(cursor) : parser_matches(parser, cursor);
    return matches ? parser : Any();
  };
  // Filler before a statement, which nothing took out: every parser has its say.
  if (next.is_filler()) {
    for (std::size_t position = 0; position < first_words_.size(); ++position) {
      if (Any parser = ask(position); !parser.is_none()) return parser;
    }
    return {};
  }
  for (const std::uint32_t position : asked_for(next.word)) {
    if (Any parser = ask(position); !parser.is_none()) return parser;
  }
  return {};
}

Any find_parser(const Any& registry, Cursor& cursor) {
  // A subclass may override the method, so it is called by name, as on a foreign registry.
  const auto ours = ref_if<StatementParserRegistry>(registry);
  if (ours && !ours->is_subclassed()) return ours->find(cursor);
  return call_method(registry.to_python(), "find_parser"_t, cursor.object());
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_core_registry, module) {
  module.doc() = "The choice of a parser for each statement.";
  import_modules({"fernwick.core.interfaces"});

  using Registry = StatementParserRegistry;
  bind_class<Registry>(module, "StatementParserRegistry",
                       "Statement parsers, in the order in which they are asked.")
      .def(Init<>())
      .def("register", &Registry::add, "parser"_a, "Add a parser, to be asked after all the earlier ones.")
      .def(
          "find_parser", [](const Registry& self, nb::handle cursor) { return self.find(*Cursor(cursor)); },
          "lexeme_cursor"_a,
          "The first parser that takes the statement at the cursor, or None. Consumes nothing.");
}

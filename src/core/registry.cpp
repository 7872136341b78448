#include "core/registry.hpp"

#include "core/cursor.hpp"
#include "support/bind.hpp"

namespace fernwick {

void StatementParserRegistry::add(const Any& parser) {
  const auto* ours = as<IStatementParser>(parser);
  parsers_ = nb::borrow<nb::tuple>(parsers_ + nb::make_tuple(parser));
  first_words_.push_back(ours && !ours->is_subclassed() ? ours->first_word() : Word::None);
}

Any StatementParserRegistry::find(Cursor& cursor) const {
  const Token& next = cursor.peek();
  for (std::size_t i = 0; i < first_words_.size(); ++i) {
    if (first_words_[i] != next.word && first_words_[i] != Word::None && !next.is_filler()) continue;
    if (const Any parser = nb::handle(parsers_[i]); parser_matches(parser, cursor)) return parser;
  }
  return {};
}

Any find_parser(const Any& registry, Cursor& cursor) {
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

#pragma once

#include "parsers/statements/reader.hpp"
#include "support/bind.hpp"

namespace fernwick {

using Grammar = Ref<ASTNode> (*)(Reader&);
using Recognizer = bool (*)(Cursor&);

/// The recognizer of a verb whose word alone is enough.
inline bool any_statement(Cursor&) { return true; }

/// The parser of the statements that begin with `verb`. `recognize` has a say when that word alone is not
/// enough; with `Word::None` it has the only one. A `tolerant` parser raises nothing of its own.
template <Word verb, Grammar grammar, Recognizer recognize, bool tolerant = false>
class VerbParser : public IStatementParser {
 public:
  Word first_word() const override { return verb; }

  bool matches(Cursor& cursor) const override {
    if constexpr (verb != Word::None) {
      if (!cursor.peek_past_filler().is(verb)) return false;
    }
    return recognize(cursor);
  }

  Ref<ASTNode> parse(Cursor& cursor) const override {
    Reader in(cursor);
    in.is_tolerant = tolerant;
    return grammar(in);
  }
};

/// Makes a Python class of a function that reads one kind of statement.
template <Word verb, Grammar grammar, Recognizer recognize = any_statement, bool tolerant = false>
void bind_parser(nb::module_& module, const char* name, const char* doc) {
  bind_class<VerbParser<verb, grammar, recognize, tolerant>, IStatementParser>(module, name, doc)
      .def(Init<>());
}

/// `bind_parser` for a parser that keeps what it has read of an operand that breaks off, and reports it.
template <Word verb, Grammar grammar, Recognizer recognize = any_statement>
void bind_tolerant_parser(nb::module_& module, const char* name, const char* doc) {
  bind_parser<verb, grammar, recognize, true>(module, name, doc);
}

/// What a module of parsers needs loaded: their own base, and the module of the nodes they build.
inline void import_for_parsers(std::initializer_list<const char*> node_modules) {
  import_modules({"fernwick.parsers.statements._utils"});
  import_modules(node_modules);
}

}  // namespace fernwick

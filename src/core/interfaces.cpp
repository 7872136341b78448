/*
 * Joins C++ parsers with parsers, cursors and hosts written in Python. A nested statement goes
 * from `ParseContext` to the registry, which picks a parser for the cursor, and then to that
 * parser; without a registry the host's `parse_statement` is asked instead. C++ calls our own
 * parsers directly, while others, Python subclasses of ours included, are called by method name on
 * the Python cursor. Reports travel back to the host, and methods that it lacks are passed over.
 * The bindings wrap an incoming Python cursor in a `Cursor` for the length of a call.
 */
#include "core/interfaces.hpp"

#include "core/cursor.hpp"
#include "core/registry.hpp"
#include "support/bind.hpp"

namespace fernwick {
namespace {

[[noreturn]] void not_implemented() {
  throw_error(PyExc_NotImplementedError, "a subclass must supply this method");
}

// A Python subclass may override `matches` or `parse`, which a direct C++ call would miss, so it
// counts as not native and goes through `call_method`.
const IStatementParser* native(const Any& parser) {
  const auto* ours = as<IStatementParser>(parser);
  return ours && !ours->is_subclassed() ? ours : nullptr;
}

nb::handle no_names() {
  // One immutable set serves as the default for contexts given no names.
  static const nb::handle empty = keep_forever(nb::frozenset());
  return empty;
}

Any ask_host(const ParseContext& context) {
  // A host without `parse_statement` yields None, the same answer as when no parser takes the
  // statement.
  const Any parse_statement = attribute_of(context.host, "parse_statement"_t);
  return parse_statement.is_none() ? Any() : Any(parse_statement.get()());
}

// Unlike the C++ form this takes any stream, and hands back whatever the parser gives.
Any parse_nested_statement(const ParseContext& context, const Any& stream) {
  const Any registry = context.registry;
  // Truthiness decides here, so a registry that tests false goes to the host too, whereas the C++
  // form looks for None alone.
  if (stream.is_none() || !truthy(registry.get())) return ask_host(context);
  // A stream without this method is searched as it stands.
  if (const Any skip = attribute_of(stream, "skip_whitespace_and_comments"_t); !skip.is_none()) skip.get()();
  const Any parser = call_method(registry.get(), "find_parser"_t, stream);
  return parser.is_none() ? Any() : Any(call_method(parser.get(), "parse"_t, stream, context.self()));
}

}  // namespace

// Reached when a subclass leaves the method out: raises `NotImplementedError`.
bool IStatementParser::matches(Cursor&) const { not_implemented(); }
Ref<ASTNode> IStatementParser::parse(Cursor&) const { not_implemented(); }
bool IDivisionParser::can_parse(Cursor&) const { not_implemented(); }
Ref<ASTNode> IDivisionParser::parse(Cursor&) { not_implemented(); }

bool parser_matches(const Any& parser, Cursor& cursor) {
  if (const auto* ours = native(parser)) return ours->matches(cursor);
  return truthy(call_method(parser.get(), "matches"_t, cursor.object()));
}

OptRef<ASTNode> run_parser(const Any& parser, Cursor& cursor, const Any& context) {
  // The context is not passed, since our parsers take it from the cursor.
  if (const auto* ours = native(parser)) return ours->parse(cursor);
  // Without a context the argument is left out altogether, so a parser whose `parse` takes only
  // the cursor still works.
  return from_python<OptRef<ASTNode>>(context.is_none()
                                          ? call_method(parser.get(), "parse"_t, cursor.object())
                                          : call_method(parser.get(), "parse"_t, cursor.object(), context));
}

ParseContext::ParseContext(Any owner, Any parsers, Any names)
    : host(owner), registry(std::move(parsers)), parser(owner), known_data_names(std::move(names)) {}

OptRef<ASTNode> ParseContext::parse_nested_statement(Cursor& cursor) const {
  if (registry.is_none()) return from_python<OptRef<ASTNode>>(ask_host(*this).get());
  // Filler is consumed before the search and stays consumed when no parser is found.
  cursor.skip_filler();
  const Any found = find_parser(registry, cursor);
  return found.is_none() ? OptRef<ASTNode>() : run_parser(found, cursor, self());
}

void ParseContext::error(const Any& message, const Any& where) const {
  // A token gives its `location`, even when that is None; an object with both a line and a column
  // is itself the location; anything else leaves the error without one.
  Any location;
  if (has_attribute(where, "location"_t)) {
    location = attribute_of(where, "location"_t);
  } else if (has_attribute(where, "line"_t) && has_attribute(where, "column"_t)) {
    location = where;
  }
  const Any owner = host;
  if (!has_attribute(owner, "create_error"_t)) return;
  const nb::object created = call_method(owner.get(), "create_error"_t, message, location);
  // A host may offer `create_error` alone, and then the error is made but not recorded.
  if (has_attribute(owner, "add_error"_t)) call_method(owner.get(), "add_error"_t, created);
}

bool warn_host(const Any& host, std::string_view message) {
  const Any add_warning = attribute_of(host, "add_warning"_t);
  // A missing attribute reads as None, which is not callable, so this covers hosts without the
  // method as well.
  if (!nb::isinstance<nb::callable>(add_warning.get())) return false;
  add_warning.get()(Text(message));
  return true;
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_core_interfaces, module) {
  module.doc() = "The contracts between token cursors, statement parsers and division parsers.";

  // The defaults take any `self`, since a subclass of an interface has no reason to call a constructor.
  auto cursor =
      bind_class<ILexemeCursor>(module, "ILexemeCursor", "What every parser may do with the tokens.");
  make_abstract(cursor, {"peek", "consume", "expect", "is_empty", "skip_whitespace_and_comments"});
  cursor.def(Init<>())
      .def(
          "peek", [](nb::handle, int) -> Any { not_implemented(); }, "offset"_a = 0,
          "The token that far ahead, or None.")
      .def(
          "consume", [](nb::handle) -> Any { not_implemented(); }, "Take the next token.")
      .def(
          "expect", [](nb::handle, const Text&) -> Any { not_implemented(); }, "value"_a,
          "Take the next token, which must have that text.")
      .def(
          "is_empty", [](nb::handle) -> bool { not_implemented(); }, "Whether no token is left.")
      .def(
          "skip_whitespace_and_comments", [](nb::handle) { not_implemented(); },
          "Take the filler tokens at the cursor.")
      .def_prop_rw(
          "context", [](nb::handle) { return Any(); }, [](nb::handle, const Any&) {},
          "The `ParseContext`. A cursor that does not override this cannot carry one.");

  auto statement =
      bind_class<IStatementParser>(module, "IStatementParser", "A parser of one kind of statement.");
  make_abstract(statement, {"matches", "parse"});
  statement.def(Init<>())
      .def(
          "matches",
          [](const IStatementParser& self, nb::handle tokens) { return self.matches(*Cursor(tokens)); },
          "lexeme_cursor"_a, "Whether this parser takes the statement at the cursor. Consumes nothing.")
      .def(
          "parse",
          [](const IStatementParser& self, nb::handle tokens, const Any&) {
            // Each call from Python gets a fresh `Cursor`, so `scope` starts again at depth 0,
            // while the position carries on in the Python cursor.
            return self.parse(*Cursor(tokens));
          },
          "lexeme_cursor"_a, "context"_a = nb::none(),
          "Consume one statement and return its node. The context is the cursor's.");

  auto division = bind_class<IDivisionParser>(module, "IDivisionParser", "A parser of one division.");
  make_abstract(division, {"can_parse", "parse"});
  // `parse` takes a non-const parser, so a division parser may keep state, unlike a statement
  // parser.
  division.def(Init<>())
      .def(
          "can_parse",
          [](const IDivisionParser& self, nb::handle tokens) { return self.can_parse(*Cursor(tokens)); },
          "lexeme_cursor"_a, "Whether this parser takes the division at the cursor. Consumes nothing.")
      .def(
          "parse", [](IDivisionParser& self, nb::handle tokens) { return self.parse(*Cursor(tokens)); },
          "lexeme_cursor"_a, "Consume one division and return its node.");

  // The section and division are read from the host at each access, so they follow the parse.
  bind_class<ParseContext>(module, "ParseContext", "What statement parsers share during one parse.")
      .def(Init<Any, Any, Any>(), "host"_a, "registry"_a = nb::none(), "known_data_names"_a = no_names())
      .def_prop_ro(
          "current_section",
          [](const ParseContext& self) { return attribute_of(self.host, "current_section"_t); },
          "The host's, or None.")
      .def_prop_ro(
          "current_division",
          [](const ParseContext& self) { return attribute_of(self.host, "current_division"_t); },
          "The host's, or None.")
      .def("parse_nested_statement", &parse_nested_statement, "stream"_a = nb::none(),
           "Parse the statement at the cursor; None when no parser takes it.")
      .def("error", &ParseContext::error, "message"_a, "token"_a = nb::none(),
           "Report an error at a token or a location to the host.");
}

/*
 * Answers what the statement parsers share: where a statement ends, whether a name with no period
 * before it heads a paragraph, who parses a nested statement, and how lost or skipped text is
 * reported. The functions work on a Cursor and reach the host, the error sink and the nested
 * parsers through its context. The module at the end offers the same services to parsers written
 * in Python, building a Cursor around the object it is handed on each call.
 */
#include "parsers/statements/utils.hpp"

#include "core/registry.hpp"
#include "parsers/statements/reader.hpp"
#include "support/bind.hpp"

namespace fernwick {

// Judges the token alone, without its surroundings. ELSE, WHEN and a scope terminator count
// because they belong to a statement around this one, so a parser that ran past them would take
// them from their owner.
bool is_statement_boundary(const Token& token) {
  return is_verb(token.word) || role_of(token.word) == Role::Terminator ||
         token.is(Word::Period, Word::Else, Word::When, Word::Next) || token.type == TokenType::DivisionName;
}

bool looks_like_paragraph_boundary(Cursor& cursor) {
  const Token& name = cursor.peek();
  // A header stands in area A, and a verb there begins a statement instead.
  if (!name.in_area_a || is_verb(name.word)) return false;
  // COBOL lets a paragraph name consist of digits, so 100 passes; a number with a sign or a
  // decimal point, such as 1.5, fails all_digits and stays an operand.
  if (name.type != TokenType::Identifier && !(name.is_number() && all_digits(name.value))) return false;
  if (!cursor.peek(1).is(Word::Period, Word::Section) ||
      cursor.previous().location.line() >= name.location.line())
    return false;
  // The last operand of a statement can look just like a header when it has a line to itself, so a
  // name known as a data item is not one. The look-up is made in upper case, which the set must
  // hold. Without such a set the layout alone decides.
  const Any known = attribute_of(cursor.context(), "known_data_names"_t);
  return known.is_none() || !truthy(call_method(known.get(), "__contains__"_t, name.value.upper()));
}

// Describes whatever token is at the cursor without testing it, so looks_like_paragraph_boundary
// must have said yes first, and the cursor must not have moved since.
void warn_paragraph_boundary_swallowed(Cursor& cursor) {
  const Token& name = cursor.peek();
  warn_host(attribute_of(cursor.context(), "host"_t),
            concat("Missing period before ", describe(name), at_line(name),
                   ", which is taken to begin a new paragraph or section"));
}

// Tries three routes in order: a direct call on our own context, a call by name on another
// context, and the registry when there is no context at all.
OptRef<ASTNode> try_parse_nested_statement(Cursor& cursor) {
  const Any context = cursor.context();
  // A subclass may override parse_nested_statement in Python, and the direct call would pass that
  // override by, so a subclassed context takes the next route.
  if (const auto* ours = as<ParseContext>(context); ours && !ours->is_subclassed())
    return ours->parse_nested_statement(cursor);
  // A context that exists has the last word: when it returns None, the registry is not asked.
  if (!context.is_none())
    return from_python<OptRef<ASTNode>>(
        call_method(context.get(), "parse_nested_statement"_t, cursor.object()));
  // Without a context the cursor's registry supplies the parser. A missing registry and a verb
  // that nobody claims both end in null, not in an error.
  const Any registry = cursor.registry();
  const Any parser = registry.is_none() ? Any() : find_parser(registry, cursor);
  return parser.is_none() ? OptRef<ASTNode>() : run_parser(parser, cursor, {});
}

void report_parse_error(const Any& context, std::string_view message, const Location& location) {
  // The method is looked up by name on the object, so a context written in Python gets the error
  // through its own method.
  if (!context.is_none()) call_method(context.get(), "error"_t, Text(message), location);
}

// Null in two cases: the context is not a ParseContext, or its host is not a ParserHost. Callers
// test the result before they use it. Unlike the direct route in try_parse_nested_statement, this
// accepts a subclassed context, since it reads a field and calls no method that could be
// overridden.
Ref<ParserHost> own_host(const Cursor& cursor) {
  const Any context = cursor.context();
  const auto* ours = as<ParseContext>(context);
  return ours ? ref_if<ParserHost>(ours->host) : nullptr;
}

std::string skipped_content_message(const Token& token) {
  const std::string what = concat('\'', token.value.upper(), '\'', at_line(token));
  // A listed verb gets its own wording, because the whole statement is lost and not just a clause:
  // a token "send" is reported as Unsupported statement 'SEND'.
  if (is_one_of(token.word, unsupported_verbs)) {
    return concat("Unsupported statement ", what,
                  " skipped: no parser is registered for this verb; its tokens were discarded up to the next "
                  "statement boundary");
  }
  return concat("Unparsed tokens starting at ", what,
                " skipped: clause or statement not fully supported; content dropped from the AST up to the "
                "next statement boundary");
}

namespace {

// The same services for parsers that are written in Python. They hand back the cursor's own token objects.

Any token_at(nb::handle cursor, std::ptrdiff_t offset) { return call_method(cursor, "peek"_t, offset); }
Text upper_value(const Any& token) {
  return text_or_none(attribute_of(token, "value"_t)).or_else(""_t).upper();
}

Any previous_meaningful_token(nb::handle object) {
  Cursor cursor(object);
  // Offset -1 is the token just before the cursor. With two filler tokens there, the offset goes
  // on to -3, and that token is returned.
  std::ptrdiff_t offset = -1;
  while (cursor.peek(offset).is_filler()) --offset;
  return token_at(object, offset);
}

// The text alone decides; the token type passed along has no say. Case is ignored on both sides,
// and a string literal 'MOVE' does not match the verb MOVE.
bool matches_text(nb::handle object, const Any&, const Text& keyword) {
  Cursor cursor(object);
  const Token& token = cursor.peek_past_filler();
  return !token.is_string() && token.value.upper() == keyword.upper();
}

// The predicate tells the body reader where to stop. A string literal does not stop it, even if
// its text is a stop word. Tokens are compared in upper case, so the stop words must be given in
// upper case, in an object that supports `in`.
Nodes collect_clause_stmts(nb::handle object, const Any& stop_words) {
  Cursor cursor(object);
  return Reader(cursor).body([&](const Token& token) {
    return !token.is_string() &&
           truthy(call_method(stop_words.get(), "__contains__"_t, token.text().upper()));
  });
}

nb::object statement_token_types() {
  nb::list types;
  for (const std::string_view verb : words_with({Role::Verb})) {
    // Verbs that carry the general Keyword type are left out, because that type does not tell
    // which word it is. Testing for a verb by token type alone therefore misses them;
    // STATEMENT_KEYWORDS lists them by text.
    if (const TokenType type = type_of(find_word(verb)); type != TokenType::Keyword) types.append(type);
  }
  // Two verbs may share a type; the set drops the repetition.
  return nb::frozenset(types);
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_statements__utils, module) {
  module.doc() = "What statement parsers share.";
  import_modules({"fernwick.lexer", "fernwick.core.exceptions", "fernwick.core.interfaces"});

  // Soft verbs are in this set, but they contribute nothing to STATEMENT_TOKEN_TYPES, which is
  // built from Role::Verb alone.
  module.attr("STATEMENT_KEYWORDS") = frozenset_of(words_with({Role::Verb, Role::SoftVerb}));
  module.attr("SCOPE_TERMINATORS") = frozenset_of(words_with({Role::Terminator}));
  module.attr("STATEMENT_TOKEN_TYPES") = statement_token_types();

  // Python callers may pass the cursor by this keyword, so the name is part of the interface of
  // the functions below.
  const auto cursor = "lexeme_cursor"_a;
  module
      .def("matches_keyword", &matches_text, cursor, "token_type"_a, "keyword"_a,
           "Whether the statement at the cursor begins with that verb.")
      .def(
          "create_statement",
          [](nb::handle tokens, nb::handle node_class) {
            // The verb is consumed first because the node takes its location from that token.
            // Nothing here checks which verb it is; the caller has matched it already.
            const nb::object verb = call_method(tokens, "consume"_t);
            return nb::make_tuple(node_class(verb.attr("location")), verb);
          },
          cursor, "node_class"_a, "Consume the verb. Returns a new node located at it, and the verb's token.")
      .def(
          "token_location", [](nb::handle token) { return token_from(token).location; }, "token"_a,
          "Where the token stands.")
      .def("token_value_upper", &upper_value, "token"_a,
           "The token's text in upper case; empty when it has none.")
      .def(
          "skip_whitespace", [](nb::handle tokens) { Cursor(tokens).skip_filler(); }, cursor,
          "Consume the filler tokens at the cursor.")
      .def(
          "peek_token", [](nb::handle tokens) { return token_at(tokens, 0); }, cursor,
          "The token at the cursor, or None.")
      .def("previous_meaningful_token", &previous_meaningful_token, cursor,
           "The last token consumed that is not filler, or None.")
      .def(
          "is_statement_boundary",
          [](const Any& token) { return token.is_none() || is_statement_boundary(token_from(token.get())); },
          "token"_a, "Whether a statement ends before this token.")
      .def(
          "looks_like_paragraph_boundary",
          [](nb::handle tokens) { return looks_like_paragraph_boundary(*Cursor(tokens)); }, cursor,
          "Whether the name at the cursor heads the next paragraph or section.")
      .def(
          "warn_paragraph_boundary_swallowed",
          [](nb::handle tokens) { warn_paragraph_boundary_swallowed(*Cursor(tokens)); }, cursor,
          "Report the period that is missing before the name at the cursor.")
      .def(
          "consume_period", [](nb::handle tokens) { Reader(*Cursor(tokens)).accept(Word::Period); }, cursor,
          "Consume a period, if one is next.")
      .def("collect_clause_stmts", &collect_clause_stmts, cursor, "stop_words"_a,
           "The statements of one clause body.")
      .def(
          "try_parse_nested_statement",
          [](nb::handle tokens) { return try_parse_nested_statement(*Cursor(tokens)); }, cursor,
          "Parse the statement at the cursor; None when no parser takes it.")
      .def(
          "get_parse_context", [](nb::handle tokens) { return Cursor(tokens).context(); }, cursor,
          "The cursor's `ParseContext`, or None.")
      .def(
          "report_parse_error",
          [](const Any& context, const Text& message, const Location& at) {
            report_parse_error(context, message, at);
          },
          "context"_a, "message"_a, "location"_a, "Report an error through a context, if there is one.");
}

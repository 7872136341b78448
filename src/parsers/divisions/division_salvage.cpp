/*
 * Deals with statements that fail to parse or have no parser: it reports them, then raises or
 * skips. The handler finds the host and the statement registry through attributes of the Python
 * object `parser`. `handle_statement_error` records first and then either rethrows or lets
 * `skip_to_next_statement` move the cursor to a place where parsing can go on. Warnings that
 * `warn_host` does not deliver go to the module's logger.
 */
#include "parsers/divisions/division_salvage.hpp"

#include "core/exceptions.hpp"
#include "core/registry.hpp"
#include "parsers/divisions/division_edges.hpp"
#include "parsers/statements/utils.hpp"
#include "support/bind.hpp"
#include "support/guard.hpp"

namespace fernwick {
namespace {

using enum Word;

// Clause words and scope terminators that are left over once the statement around them has failed.
// `warn_unsupported_statement` says nothing about them, so one failure does not bring a further
// warning for each leftover.
constexpr Word stray_markers[] = {Else,        When,        Then,        EndIf,     EndPerform,
                                  EndEvaluate, EndRead,     EndWrite,    EndSearch, EndCall,
                                  EndAdd,      EndSubtract, EndMultiply, EndDivide, EndCompute,
                                  EndString,   EndUnstring, EndStart,    EndDelete, EndRewrite,
                                  EndReturn,   EndAccept,   EndDisplay,  EndXml,    EndJson};

// A `nb::handle` owns no reference, so the logger has to be kept alive separately for the static
// to stay valid.
nb::handle logger() {
  static const nb::handle made =
      keep_forever(imported("logging", "getLogger")("fernwick.parsers.divisions.division_salvage"));
  return made;
}

// Python callers may pass None for the token; it becomes a default one, so the C++ methods need no
// case for it.
Token token_or_none(const Any& token) { return token.is_none() ? Token() : token_from(token.get()); }

nb::object frozenset_of_words(std::span<const Word> words) {
  std::vector<std::string_view> texts;
  for (const Word word : words) texts.push_back(text_of(word));
  return frozenset_of(texts);
}

}  // namespace

bool is_stray_marker(Word word) { return is_one_of(word, stray_markers); }

// Only builds the error; raising or recording it is left to the caller.
nb::object wrap_unexpected(nb::handle exception, const Any& location) {
  return make_parse_error(concat("Unexpected error parsing statement: ", str_of(exception)), location);
}

void StatementRecoveryHandler::warn_unsupported_statement(const Token& token) const {
  if (token.value.empty() || is_stray_marker(token.word)) return;
  const std::string message = skipped_content_message(token);
  if (!warn_host(attribute_of(parser, "host"_t), message)) logger().attr("warning")("%s", Text(message));
}

void StatementRecoveryHandler::handle_statement_error(nb::handle error, const Token& token,
                                                      Cursor& cursor) const {
  const nb::object debug = logger().attr("debug");
  debug("Statement error at line %s (token %r): %s", attribute_of(token.location, "line"_t), token.value,
        error);

  const Any host = nb::getattr(parser.get(), "host");
  // An error whose `_already_recorded` is true is not added, which keeps it from being listed
  // twice.
  if (has_attribute(host, "add_error"_t) && !truthy(attribute_of(error, "_already_recorded"_t).get())) {
    call_method(host.get(), "add_error"_t, error);
  }
  // Compared by identity, which works because each member of a Python enum is a single object. The
  // error has been recorded by now, so the host has it under FAIL_FAST too, and the cursor has not
  // been moved.
  if (attribute_of(host, "error_recovery"_t).get().is(to_python(ErrorRecoveryMode::FailFast))) {
    debug("FAIL_FAST: re-raising statement error");
    throw_exception(error);
  }
  debug("COLLECT_ALL: recovering past failed statement");
  skip_to_next_statement(cursor);
}

// The call may return without consuming anything, for example when the cursor already stands at a
// verb that has a parser. A caller that loops must therefore have moved past the failed verb, or
// it would get the same statement again.
void StatementRecoveryHandler::skip_to_next_statement(Cursor& cursor) const {
  // Holds a copy of the first skipped token that is not filler, because the warning needs it after
  // the cursor has moved on.
  std::optional<Token> first;
  for (bool at_call_start = true; cursor.peek();) {
    check_interrupt();
    // The period goes first because `is_paragraph_or_section_start` also says yes at the period
    // before a header. Stopping there would leave the failed statement's period unread.
    if (!cursor.peek().is(Period)) {
      // Nothing but filler has been consumed yet, so no content is lost and no warning is due.
      if (at_call_start && is_paragraph_or_section_start(cursor)) return;
      if (!at_call_start && looks_like_paragraph_boundary(cursor)) {
        const Token& header = cursor.peek();
        // `first` is set here: the token that turned `at_call_start` false was also the first one
        // that is not filler.
        const std::string skipped =
            concat("Skipped ", describe(*first), at_line(*first), " up to ", describe(header),
                   at_line(header), ": the failed statement has no period before this header");
        if (!warn_host(attribute_of(parser, "host"_t), skipped))
          logger().attr("warning")("%s", Text(skipped));
        return;
      }
      // A verb without a parser is no place to resume, so it is skipped along with the rest of the
      // failed statement.
      if (is_verb(cursor.peek().word) &&
          !find_parser(nb::getattr(parser.get(), "_statement_registry"), cursor).is_none())
        return;
    }
    const Token& token = cursor.consume();
    if (token.is(Period)) return;
    if (!token.is_filler() && !first) first = token;
    // Leading filler leaves the flag true, so a header behind comments or blank lines still counts
    // as standing at the start.
    at_call_start &= token.is_filler();
  }
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_divisions_division_salvage, module) {
  module.doc() = "What happens to a statement that cannot be parsed.";
  import_modules(
      {"fernwick.core.exceptions", "fernwick.plugins.core", "fernwick.parsers.divisions.division_edges"});
  module.attr("logger") = logger();
  // Built from the array that `is_stray_marker` searches, so Python and C++ work with the same
  // words.
  module.attr("STRAY_MARKERS") = frozenset_of_words(stray_markers);
  module.attr("UNSUPPORTED_VERBS") = frozenset_of_words(unsupported_verbs);

  using Handler = StatementRecoveryHandler;
  bind_class<Handler>(module, "StatementRecoveryHandler",
                      "Reports and skips the statements that its owner cannot parse.")
      .def(Init<Any>(), "parser"_a)
      .def(
          "warn_unsupported_statement",
          [](const Handler& self, const Any& token) {
            self.warn_unsupported_statement(token_or_none(token));
          },
          "token"_a, "Warn the host that what begins at this token is skipped.")
      .def(
          "wrap_unexpected",
          [](const Handler&, nb::handle exception, const Any& token) {
            return Any(wrap_unexpected(exception, attribute_of(token, "location"_t)));
          },
          "exc"_a, "token"_a, "A `ParseError`, located at the token, for an exception of another kind.")
      .def(
          "handle_statement_error",
          [](const Handler& self, nb::handle error, const Any& token, nb::handle cursor) {
            self.handle_statement_error(error, token_or_none(token), *Cursor(cursor));
          },
          "error"_a, "token"_a, "lexeme_cursor"_a,
          "Record the error; then raise it under FAIL_FAST, or else skip the statement.")
      .def(
          "skip_to_next_statement",
          [](const Handler& self, nb::handle cursor) { self.skip_to_next_statement(*Cursor(cursor)); },
          "lexeme_cursor"_a, "Move past the next period, or up to the next statement.");
}

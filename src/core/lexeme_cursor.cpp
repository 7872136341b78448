/*
 * Walks a list of tokens by one index, `position`, and raises errors when the tokens run out or
 * differ from what was expected. Tokens lie in `own`, as C++ values, or in `shared`, as Python
 * objects, and reads look in `own` first. `expect`, `match` and `skip_filler` go through the
 * overridable methods, so a Python subclass that changes `peek` or `consume` changes them too. A
 * `Transaction` saves the index on entry and puts it back on failure.
 */
#include "core/lexeme_cursor.hpp"

#include "core/exceptions.hpp"
#include "support/bind.hpp"

namespace fernwick {
namespace {

nb::object exception(const char* name) { return imported("fernwick.core.exceptions", name); }

// The tokens ran out: the error stands at the last of them.
[[noreturn]] void throw_at_end(const LexemeCursor& cursor, nb::object error) {
  locate(error, cursor.place());
  throw_exception(error);
}

Any next_token(LexemeCursor& cursor) { return call_overridable(cursor, "peek"_t, &LexemeCursor::peek, 0); }
Any take_token(LexemeCursor& cursor) { return call_overridable(cursor, "consume"_t, &LexemeCursor::consume); }

Any expect(LexemeCursor& cursor, const Text& value) {
  const Any token = next_token(cursor);
  if (token.is_none())
    throw_at_end(cursor, exception("UnexpectedEndOfInput")(Text(concat("Expected '", value, "'"))));
  const Text actual = text_or_none(nb::getattr(token.get(), "value")).or_else(""_t);
  // Both sides are raised to upper case, so `move` meets `MOVE`. A mismatch throws before
  // `take_token`, leaving the cursor where it was.
  if (actual.upper() != value.upper())
    throw_exception(exception("TokenMismatch")(value, actual, attribute_of(token, "location"_t)));
  return take_token(cursor);
}

bool match(LexemeCursor& cursor, const nb::args& types) {
  const Any token = next_token(cursor);
  // Membership is tested by the Python tuple, so types compare with Python equality, and an empty
  // list of types matches nothing.
  return !token.is_none() && truthy(call_method(types, "__contains__"_t, nb::getattr(token.get(), "type")));
}

void skip_filler(LexemeCursor& cursor) {
  while (!call_overridable(cursor, "is_empty"_t, &LexemeCursor::is_empty)) {
    const Any token = next_token(cursor);
    // The None check guards the conversion and ends the loop when an overridden `peek` gives
    // nothing although `is_empty` said otherwise.
    if (token.is_none() || !token_from(token.get()).is_filler()) return;
    take_token(cursor);
  }
}

struct Transaction {
  Ref<LexemeCursor> cursor;
  std::size_t saved = 0;

  // An interrupt or an exit is no failure of the guarded work, and rolls nothing back.
  void exit(const Any&, const Any& error, const Any&) {
    // Without a failure `error` is None and the test is false. Nothing is returned, so Python lets
    // the exception go on.
    if (nb::isinstance(error.get(), PyExc_Exception)) cursor->position = saved;
  }

  static constexpr auto fields = Fields{field("_cursor", &Transaction::cursor).read_only()};
};

}  // namespace

Any LexemeCursor::peek(std::ptrdiff_t offset) const {
  const std::size_t index =
      position + static_cast<std::size_t>(offset);  // Before the start, this wraps to beyond the end.
  // A C++ token is copied into a new Python object here, so two peeks at one index give distinct
  // objects.
  if (index < own.size()) return make<Token>(own[index]);
  return index < shared.size() ? shared[index] : Any();
}

Location LexemeCursor::place() const {
  if (!own.empty()) {
    // Looks for the first token from the cursor on that is not filler. With `MOVE` and a blank at
    // position 1 none is left, so the search turns back from the end and gives the place of
    // `MOVE`.
    const auto found = std::find_if(own.begin() + static_cast<std::ptrdiff_t>(std::min(position, own.size())),
                                    own.end(), [](const Token& token) { return !token.is_filler(); });
    if (found != own.end()) return found->location;
    const auto last =
        std::find_if(own.rbegin(), own.rend(), [](const Token& token) { return !token.is_filler(); });
    return last == own.rend() ? Location() : last->location;
  }
  // A list from Python may hold anything: only a location is taken from it.
  if (shared.empty()) return {};
  // At the end the index is clamped to the last token: with 3 tokens and position 3, the token at
  // index 2 is asked.
  const Any location = attribute_of(shared[std::min(position, shared.size() - 1)], "location"_t);
  return Location::accepts(location.get()) && !location.is_none() ? Location::adopt(location.get())
                                                                  : Location();
}

Any LexemeCursor::consume() {
  // One of the two lists may be empty, so the longer one sets the end.
  if (position >= std::max(own.size(), shared.size())) {
    const nb::object error = exception("UnexpectedEndOfInput")();
    error.attr("__cause__") = nb::handle(PyExc_IndexError)("list index out of range");
    throw_at_end(*this, error);
  }
  Any token = peek(0);
  ++position;
  return token;
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_core_lexeme_cursor, module) {
  module.doc() = "The token cursor.";
  // The base `ILexemeCursor` must be registered before `LexemeCursor` can be bound on it, so the
  // imports come first.
  import_modules({"fernwick.lexer", "fernwick.core.exceptions", "fernwick.core.interfaces"});

  bind_class<Transaction>(module, "Transaction", "Puts a cursor back when the block it guards fails.")
      .def("__enter__", [](Transaction& self) { self.saved = self.cursor->position; })
      .def("__exit__", &Transaction::exit, "type"_a, "error"_a, "traceback"_a);

  bind_class<LexemeCursor, ILexemeCursor>(
      module, "LexemeCursor", "A read position in a list of tokens, which it shares with the caller.")
      .def(Init<List<Any>, Any>(), "tokens"_a, "lookahead"_a = 3)
      .def(
          "peek",
          [](const LexemeCursor& self, const nb::int_& offset) {
            // An offset too large for any list lies outside this one.
            std::ptrdiff_t distance = 0;
            return nb::try_cast(offset, distance) ? self.peek(distance) : Any();
          },
          "offset"_a = 0, "The token that far ahead or behind, or None.")
      .def("consume", &LexemeCursor::consume,
           "Take the next token. Raises `UnexpectedEndOfInput` at the end.")
      .def("expect", &expect, "value"_a, "Take the next token, which must have that text in any letter case.")
      .def("is_empty", &LexemeCursor::is_empty, "Whether no token is left.")
      .def("match", &match, "Whether the next token has one of these types. Consumes nothing.")
      .def("skip_whitespace_and_comments", &skip_filler, "Take the filler tokens at the cursor.")
      .def(
          "transaction", [](LexemeCursor& self) { return make<Transaction>({.cursor = self}); },
          "A context manager that restores the position when its block raises.")
      .def_prop_rw(
          "context", [](const LexemeCursor& self) { return self.context; },
          field_setter(&LexemeCursor::context), "The `ParseContext` of the parse, or None.")
      .def_prop_ro(
          "position", [](const LexemeCursor& self) { return self.position; }, "The index of the next token.");
}

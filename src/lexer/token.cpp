/*
 * Turns words and loose attributes into tokens, and tokens back into source text. One table pairs
 * certain words with token types and is read both ways: `type_of` goes from word to type, while
 * `Token::of` goes from type to word through `word_of`. `token_from` funnels foreign objects into
 * `Token::of`, as does the Python constructor, so the word and the Area A flag are derived there
 * rather than supplied by the caller.
 */
#include "lexer/token.hpp"

#include "lexer/source_format.hpp"
#include "support/bind.hpp"

namespace fernwick {
namespace {

// Searched from either side, first match winning, so a word or type listed twice would make the
// two directions disagree.
constexpr std::pair<Word, TokenType> own_types[] = {{Word::Period, TokenType::Period},
                                                    {Word::Separator, TokenType::Comma},
                                                    {Word::LeftParen, TokenType::LeftParen},
                                                    {Word::RightParen, TokenType::RightParen},
                                                    {Word::Advancing, TokenType::Advancing},
                                                    {Word::At, TokenType::At},
                                                    {Word::By, TokenType::By},
                                                    {Word::Call, TokenType::Call},
                                                    {Word::Close, TokenType::Close},
                                                    {Word::Display, TokenType::Display},
                                                    {Word::Initialize, TokenType::Initialize},
                                                    {Word::Inspect, TokenType::Inspect},
                                                    {Word::Invoke, TokenType::Invoke},
                                                    {Word::Line, TokenType::Line},
                                                    {Word::Lock, TokenType::Lock},
                                                    {Word::No, TokenType::No},
                                                    {Word::Rewind, TokenType::NoRewind},
                                                    {Word::Not, TokenType::Not},
                                                    {Word::Of, TokenType::Of},
                                                    {Word::Omitted, TokenType::Omitted},
                                                    {Word::On, TokenType::On},
                                                    {Word::Reel, TokenType::Reel},
                                                    {Word::Search, TokenType::Search},
                                                    {Word::Set, TokenType::Set},
                                                    {Word::String, TokenType::String},
                                                    {Word::Unit, TokenType::Unit},
                                                    {Word::Unstring, TokenType::Unstring},
                                                    {Word::Using, TokenType::Using},
                                                    {Word::Value, TokenType::Value},
                                                    {Word::With, TokenType::With}};

// Literals, filler and picture strings get no word even when their text spells a reserved one: a
// string literal holding MOVE must not pass for the verb. For a type in the table the type alone
// decides, whatever the value says.
Word word_of(TokenType type, const Text& value) {
  const Token probe{.type = type};
  if (probe.is_string() || probe.is_filler() || type == TokenType::PictureString) return Word::None;
  for (const auto& [word, own_type] : own_types) {
    if (own_type == type) return word;
  }
  return find_word(value);
}

Location location_from(const Any& location) {
  if (Location::accepts(location.get())) return Location::adopt(location.get());
  return Location::adopt(
      make<SourceLocation>({attribute_of(location, "line"_t), attribute_of(location, "column"_t)}).ptr());
}

}  // namespace

// The table comes before the role, so a word listed there never falls back to the broader type
// that its role would give.
TokenType type_of(Word word) {
  for (const auto& [own_word, type] : own_types) {
    if (own_word == word) return type;
  }
  switch (role_of(word)) {
    case Role::Symbol: return TokenType::Operator;
    case Role::Figurative: return TokenType::FigurativeConstant;
    case Role::Verb:
    case Role::Terminator:
    case Role::Keyword: return TokenType::Keyword;
    default: return TokenType::Identifier;
  }
}

Token Token::of(TokenType type, OptText value, Location location, OptText raw_value) {
  // Worked out before the return statement moves `value` away.
  const Word word = word_of(type, value);
  // Column 11 still counts as Area A and column 12 does not. A token without a location is never
  // in it.
  const bool in_area_a = location && location.column() < area_b_column;
  // `follows_blank` is left at its default of true, so `append_as_written` sets a blank before
  // such a token unless it opens the line.
  return {std::move(value), std::move(raw_value), std::move(location), type, word, in_area_a};
}

Text Token::as_written() const {
  if (!raw_value.empty()) return raw_value;
  return is_string() ? Text(concat('"', value, '"')) : text();
}

void append_as_written(std::string& line, const Token& token) {
  if (token.is_filler()) return;
  // The tokens MOVE, A and a period that follows no blank come out as `MOVE A.`, and the first
  // token never brings a leading blank.
  if (!line.empty() && token.follows_blank) line += ' ';
  line += token.as_written().view();
}

Token token_from(nb::handle object) {
  // A real `Token` is copied whole, which keeps its `follows_blank`; the route below would reset
  // it.
  if (const Token* token = as<Token>(object)) return *token;
  const Text kind = text_or_none(attribute_of(nb::getattr(object, "type"), "name"_t));
  const auto known = std::ranges::find(token_type_names, kind.view());
  // The position in the name list is the enumerator's value, because both expand from the same
  // macro in the same order. A name not in the list, END included, becomes a keyword.
  const auto type = known == std::end(token_type_names) ? TokenType::Keyword
                                                        : static_cast<TokenType>(known - token_type_names);
  return Token::of(type, text_or_none(attribute_of(object, "value"_t)),
                   location_from(attribute_of(object, "location"_t)),
                   text_or_none(attribute_of(object, "raw_value"_t)));
}

void bind_token(nb::module_& module) {
  nb::enum_<TokenType> types(module, "TokenType", "The kind of a token.");
  // Counts along with the names from 0, matching the enumerators. `End` has no name in the list
  // and so is not bound.
  for (int value = 0; const char* name : token_type_names) types.value(name, static_cast<TokenType>(value++));

  // The hash rests on the value alone, so tokens that differ only in type, location or raw value
  // share one.
  bind_value<Token>(module, "Token", "One word, literal or symbol of the source.", Mutability::Frozen)
      .def(
          "__init__",
          [](Token* self, TokenType type, OptText value, Location location, OptText raw_value) {
            // Builds the token in place, in the storage that nanobind has already set aside for
            // the Python object.
            new (self) Token(Token::of(type, std::move(value), std::move(location), std::move(raw_value)));
          },
          "type"_a, "value"_a, "location"_a = nb::none(), "raw_value"_a = nb::none())
      // A location has no hash, so it takes no part in this one.
      .attr("__hash__") =
      nb::cpp_function([](const Token& self) { return self.value.hash() >> 1; }, nb::is_method());
}

}  // namespace fernwick

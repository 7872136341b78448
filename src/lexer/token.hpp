#pragma once

#include "lexer/words.hpp"
#include "models/node_core/location.hpp"

namespace fernwick {

// clang-format off
#define FERNWICK_TOKEN_TYPES(X) \
  X(Identifier, "IDENTIFIER") X(Keyword, "KEYWORD") X(DivisionName, "DIVISION_NAME") \
  X(StringLiteral, "STRING_LITERAL") X(NumericLiteral, "NUMERIC_LITERAL") X(LevelNumber, "LEVEL_NUMBER") \
  X(FigurativeConstant, "FIGURATIVE_CONSTANT") X(PictureString, "PICTURE_STRING") X(Invalid, "INVALID") \
  X(Period, "PERIOD") X(Comma, "COMMA") X(LeftParen, "LEFT_PAREN") X(RightParen, "RIGHT_PAREN") \
  X(Operator, "OPERATOR") \
  /* Filler, which only a list that was built by hand can hold. */ \
  X(Whitespace, "WHITESPACE") X(Newline, "NEWLINE") X(Comment, "COMMENT") X(Continuation, "CONTINUATION") \
  /* Reserved words with a type of their own; the others are KEYWORD. */ \
  X(Advancing, "ADVANCING") X(At, "AT") X(By, "BY") X(Call, "CALL") X(Close, "CLOSE") X(Display, "DISPLAY") \
  X(Initialize, "INITIALIZE") X(Inspect, "INSPECT") X(Invoke, "INVOKE") X(Line, "LINE") X(Lock, "LOCK") \
  X(No, "NO") X(NoRewind, "NO_REWIND") X(Not, "NOT") X(Of, "OF") X(Omitted, "OMITTED") X(On, "ON") \
  X(Reel, "REEL") X(Search, "SEARCH") X(Set, "SET") X(String, "STRING") X(Unit, "UNIT") \
  X(Unstring, "UNSTRING") X(Using, "USING") X(Value, "VALUE") X(With, "WITH")
// clang-format on

enum class TokenType : std::uint8_t {
#define X(name, text) name,
  FERNWICK_TOKEN_TYPES(X)
#undef X
  /// What a cursor shows beyond its last token. Python sees None there.
  End,
};

inline constexpr const char* token_type_names[] = {
#define X(name, text) text,
    FERNWICK_TOKEN_TYPES(X)
#undef X
};

constexpr std::string_view name_of(TokenType type) {
  return type == TokenType::End ? "END" : token_type_names[static_cast<int>(type)];
}

/// The type that the lexer gives a word or symbol.
TokenType type_of(Word word);

struct Token {
  OptText value;      ///< A string literal without its quotes.
  OptText raw_value;  ///< As written.
  Location location;
  TokenType type = TokenType::End;
  Word word = Word::None;
  bool in_area_a = false;  ///< It begins far enough to the left to be a header.
  bool follows_blank = true;

  /// A token that was not made by the lexer.
  static Token of(TokenType type, OptText value, Location location, OptText raw_value);

  explicit operator bool() const { return type != TokenType::End; }
  bool is(auto... words) const { return ((word == words) || ...); }
  bool is_filler() const { return type >= TokenType::Whitespace && type <= TokenType::Continuation; }
  bool is_number() const { return type == TokenType::NumericLiteral || type == TokenType::LevelNumber; }
  bool is_string() const { return type == TokenType::StringLiteral; }

  /// The value, or the empty text.
  Text text() const { return value.is_none() ? ""_t : static_cast<const Text&>(value); }
  /// The raw value; for want of one the value, in quotes when it is a literal's.
  Text as_written() const;
  /// Whether it is a literal with a prefix, such as X'00' or N'AB', whose value alone would read as another.
  bool has_prefix() const {
    return is_string() && !raw_value.empty() && raw_value.view().front() != '\'' &&
           raw_value.view().front() != '"';
  }
  /// The text that a node keeps of a literal: the value, or as written when it has a prefix.
  Text literal_text() const { return has_prefix() ? static_cast<const Text&>(raw_value) : text(); }

  static constexpr auto fields =
      Fields{field("type", &Token::type), field("value", &Token::value), field("location", &Token::location),
             field("raw_value", &Token::raw_value)};
};

/// Adds a token to a line that is being put together, with a blank before it where the source had one.
void append_as_written(std::string& line, const Token& token);

/// A `Token`, or any object with its attributes.
Token token_from(nb::handle object);

void bind_token(nb::module_& module);

}  // namespace fernwick

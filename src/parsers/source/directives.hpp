#pragma once

#include "core/host.hpp"

namespace fernwick {

/// A COPY, a REPLACE or an EXEC SQL INCLUDE.
struct Directive {
  std::size_t position;  ///< Of the token that followed it.
  Text member;           ///< None for REPLACE.
  int line;
  std::vector<Text> words;  ///< The names in its REPLACING phrase, which the member's text would come to use.
};

/// Makes the lexer's tokens ready for the parsers. COPY and REPLACE statements and invalid tokens, which may
/// stand anywhere, are reported and taken out; a verb that the program uses as a name stops being a verb.
std::vector<Directive> prepare_tokens(std::vector<Token>& tokens, ParserHost& host);

}  // namespace fernwick

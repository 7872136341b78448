#pragma once

#include "lexer/token.hpp"

namespace fernwick {

/// The tokens of any text. There is no filler among them, and what is not COBOL becomes an INVALID token.
std::vector<Token> tokenize(std::string_view source);

}  // namespace fernwick

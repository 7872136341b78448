/*
 * Offers the lexer to Python: it imports the node module, binds the token type, then has
 * `tokenize` move each C++ token into a Python list.
 */
#include "lexer/lexer.hpp"

using namespace fernwick;

NB_MODULE(fernwick_lexer, module) {
  module.doc() = "From source text to tokens.";
  import_modules({"fernwick.models.node_core"});
  bind_token(module);
  module.def(
      "tokenize",
      [](const Text& source) {
        List<Token> tokens;
        for (Token& token : tokenize(source)) tokens.append(make<Token>(std::move(token)));
        return tokens;
      },
      "source"_a, "The tokens of any text. What is not COBOL becomes a token of type INVALID.");
}

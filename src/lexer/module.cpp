#include "lexer/token.hpp"

using namespace fernwick;

NB_MODULE(fernwick_lexer, module) {
  module.doc() = "From source text to tokens.";
  import_modules({"fernwick.models.node_core"});
  bind_token(module);
}

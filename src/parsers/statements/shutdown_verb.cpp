/*
 * Parses CLOSE into one IOCloseStatement. parse_close calls read_file once for each file name, and
 * read_file gathers the options after that name before it hands them over together.
 */
#include "models/statements/io.hpp"
#include "parsers/statements/verb_parser.hpp"

namespace fernwick {
namespace {

using enum Word;

// file {REEL | UNIT | [FOR] REMOVAL | [WITH] NO REWIND | [WITH] LOCK}...
void read_file(Reader& in, IOCloseStatement& close) {
  const Text file = in.take().text();
  bool reel = false, unit = false, no_rewind = false, with_lock = false;
  while (true) {
    if (in.accept(Reel)) {
      reel = true;
    } else if (in.accept(Unit)) {
      unit = true;
    } else if (in.accept(No)) {
      in.skip(Rewind);
      no_rewind = true;
    } else if (in.accept(Lock)) {
      with_lock = true;
    } else if (!in.accept(With, Removal) && !in.accept_phrase(For, Removal)) {
      // The first token that is no option ends this file, and the flags start afresh for the next
      // name. WITH alone sets nothing: WITH LOCK takes two turns of the loop, one for each word.
      return close.add_file(file, reel, unit, no_rewind, with_lock);
    }
  }
}

// CLOSE file...
Ref<ASTNode> parse_close(Reader& in) {
  auto close = in.begin<IOCloseStatement>();
  while (in.more_names()) read_file(in, *close);
  return in.end(close);
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_statements_shutdown_verb, module) {
  module.doc() = "The parser of CLOSE.";
  import_for_parsers({"fernwick.models.statements.io"});
  bind_parser<Word::Close, parse_close>(module, "CloseStatementParser", "Parser for CLOSE statements.");
}

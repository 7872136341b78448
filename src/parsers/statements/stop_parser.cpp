/*
 * Parses both forms of STOP into a StopStatement.
 */
#include "models/statements/control.hpp"
#include "parsers/statements/verb_parser.hpp"

using namespace fernwick;

namespace {

// STOP {RUN [{RETURNING | GIVING} operand] | literal}
Ref<ASTNode> parse_stop(Reader& in) {
  auto stop = in.begin<StopStatement>();
  if (!in.accept(Word::Run)) {
    if (!in.at_operand()) in.fail("RUN or a literal");
    // Only this form sets stop_type; STOP RUN leaves it as the node was created.
    stop->stop_type = "LITERAL"_t;
    stop->add_operand(in.operand().written);
  } else if (in.accept(Word::Returning, Word::Giving)) {
    // The status is kept twice, in its own field and among the operands.
    const Text status = in.operand().written;
    stop->returning = status;
    stop->add_operand(status);
  }
  return in.end(stop);
}

}  // namespace

NB_MODULE(fernwick_parsers_statements_stop_parser, module) {
  module.doc() = "The parser of STOP.";
  import_for_parsers({"fernwick.models.statements.control"});
  bind_parser<Word::Stop, parse_stop>(module, "StopStatementParser", "Parser for STOP statements.");
}

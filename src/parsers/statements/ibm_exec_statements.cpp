/*
 * Reads EXEC CICS and EXEC DLI blocks into nodes. In both parsers an `ExecBlock` gathers the block
 * from the reader first, and the rest works by index on that block: token 0 is the command, and
 * the tokens from 1 on are kept as text and then scanned for operands. CICS pairs option names
 * with their parenthesised text, while DLI collects identifiers found inside parentheses.
 */
#include "models/statements/exec.hpp"
#include "parsers/statements/exec_block.hpp"
#include "parsers/statements/verb_parser.hpp"

namespace fernwick {
namespace {

// EXEC CICS command {option [(operand)]}... END-EXEC
Ref<ASTNode> parse_cics(Reader& in) {
  const ExecBlock block(in);
  auto cics = make<ExecCicsStatement>(block.location);
  cics->cics_command = block[0].text().upper();
  cics->cics_text = block.text(1, block.size());
  cics->operands = {cics->cics_command, cics->cics_text};

  for (std::size_t i = 1; i < block.size(); ++i) {
    if (!block.is_word(i)) continue;
    // For FILE('F') with FILE at 1, the parentheses are at 2 and 4, so the operand is text(3, 4)
    // and the scan resumes at 5. An option without parentheses keeps `last` at its own index,
    // which leaves the operand empty.
    const std::size_t last = block[i + 1].is(Word::LeftParen) ? block.closing(i + 1) : i;
    const Text operand = block.text(i + 2, last);
    cics->options.set(block[i].text().upper(), operand);
    if (!operand.empty()) cics->add_operand(operand);
    i = last;
  }
  return in.end(cics);
}

// EXEC DLI command {option [(operands)]}... END-EXEC
Ref<ASTNode> parse_dli(Reader& in) {
  const ExecBlock block(in);
  auto dli = make<ExecImsStatement>(block.location);
  dli->ims_command = block[0].text().upper();
  dli->ims_text = block.text(1, block.size());
  dli->operands = {dli->ims_command, dli->ims_text};

  int depth = 0;
  for (std::size_t i = 1; i < block.size(); ++i) {
    depth += block[i].is(Word::LeftParen) - block[i].is(Word::RightParen);
    const bool is_qualifier = block[i - 1].is(Word::Of, Word::In);
    // A name after OF or IN only qualifies the one before it: (WS-K OF WS-R) adds WS-K and not
    // WS-R.
    if (depth > 0 && block[i].type == TokenType::Identifier && !is_qualifier)
      dli->append_operand(dli->arguments, block[i].text());
  }
  return in.end(dli);
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_statements_ibm_exec_statements, module) {
  module.doc() = "EXEC CICS and EXEC DLI: their nodes and their parsers.";
  import_for_parsers({});
  bind_exec_statements(module);
  // Both parsers are bound to the same word, EXEC, so the at_exec condition is what tells them
  // apart.
  bind_parser<Word::Exec, parse_cics, at_exec<Word::Cics>>(module, "ExecCicsStatementParser",
                                                           "Parser for EXEC CICS blocks.");
  bind_parser<Word::Exec, parse_dli, at_exec<Word::Dli, Word::Ims>>(module, "ExecImsStatementParser",
                                                                    "Parser for EXEC DLI blocks.");
}

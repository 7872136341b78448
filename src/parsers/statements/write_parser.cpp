/*
 * Reads one WRITE statement into an IOWriteStatement and offers the parser to Python. The phrases
 * are taken from one Reader in the order of the grammar, so the order of calls in parse_write
 * decides what is accepted.
 */
#include "parsers/statements/record_phrases.hpp"
#include "parsers/statements/verb_parser.hpp"

using namespace fernwick;

namespace {

// {BEFORE | AFTER} [ADVANCING] {PAGE | mnemonic | operand [LINE | LINES]}
void read_advancing(Reader& in, IOWriteStatement& write) {
  const Text mode = in.take().text();
  in.skip(Word::Advancing);
  const bool page = in.accept(Word::Page);
  auto lines = page ? std::nullopt : in.accept_integer();
  OptText identifier, mnemonic;
  // The figurative constant is a word and not an integer token, so AFTER ZERO LINES needs this
  // branch to give 0 lines.
  if (!page && !lines && in.accept(Word::Zero, Word::Zeros, Word::Zeroes)) {
    lines = 0;
  } else if (!page && !lines) {
    const Text name = in.data_name();
    // Only our own host can tell a mnemonic from a data item; without it the name is stored as an
    // identifier.
    const auto host = own_host(in.cursor);
    (host && host->kind_of(name) == NameKind::Mnemonic ? mnemonic : identifier) = name;
  }
  in.accept(Word::Line, Word::Lines);
  write.set_advancing(mode, lines, page, identifier, mnemonic);
}

// WRITE record-name [FROM operand] [advancing] [[WITH] LOCK]
//     [[AT] END-OF-PAGE statements] [NOT [AT] END-OF-PAGE statements] [key handlers] [END-WRITE]
Ref<ASTNode> parse_write(Reader& in) {
  auto write = in.begin<IOWriteStatement>();
  read_record_and_source(in, *write);
  if (in.at(Word::Before, Word::After)) read_advancing(in, *write);
  read_lock(in, *write);
  // Key handlers are tried only when no end-of-page handler was read.
  if (!in.handlers(*write, Handler::EndOfPage, Word::EndWrite, write->at_eop_clause,
                   write->not_at_eop_clause)) {
    read_key_handlers(in, *write, Word::EndWrite);
  }
  return in.end(write, Word::EndWrite);
}

}  // namespace

NB_MODULE(fernwick_parsers_statements_write_parser, module) {
  module.doc() = "The parser of WRITE.";
  import_for_parsers({"fernwick.models.statements.io"});
  bind_parser<Word::Write, parse_write>(module, "WriteStatementParser", "Parser for WRITE statements.");
}

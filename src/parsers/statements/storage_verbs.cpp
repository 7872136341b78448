/*
 * Parses MOVE, ALLOCATE, FREE, GENERATE, COMMIT, ROLLBACK and EJECT. MOVE and ALLOCATE have
 * parsers of their own, while the others share two templates that differ only in the node type
 * they build. Each parser begins its node, reads the phrases in their written order and ends the
 * node.
 */
#include "models/statements/data.hpp"
#include "models/statements/misc.hpp"
#include "parsers/statements/expressions.hpp"
#include "parsers/statements/verb_parser.hpp"

namespace fernwick {
namespace {

using enum Word;

// MOVE [CORRESPONDING] operand TO identifier...
Ref<ASTNode> parse_move(Reader& in) {
  auto move = in.begin<MoveStatement>();
  move->is_corresponding = in.accept(Corresponding, Corr);
  move->set_operand(move->source, in.operand().written);
  in.expect(To);
  // At least one target is required, since the first is read before the loop asks for more.
  do {
    const Operand target = in.identifier();
    // The two lists run in parallel: entry n of both stems from the same target, once in its bare
    // form and once as written.
    move->targets.append(target.bare);
    move->operands.append(target.written);
  } while (in.more_names());
  return in.end(move);
}

// ALLOCATE {expression CHARACTERS | identifier} [INITIALIZED] [LOC integer] [RETURNING identifier]
Ref<ASTNode> parse_allocate(Reader& in) {
  auto allocate = in.begin<AllocateStatement>();
  // An identifier is also an expression, so one call reads both forms, and the text since the mark
  // becomes the operand.
  const std::size_t start = in.mark();
  read_expression(in);
  allocate->add_operand(in.written_since(start));
  // These words are passed over and leave no trace in the node.
  in.skip(Characters, Initialized);
  // The operand of LOC is read only to get past it.
  if (in.accept(Loc)) in.operand();
  if (in.accept(Returning)) allocate->add_operand(in.data_name());
  return in.end(allocate);
}

// {FREE | GENERATE} operand...
template <class T>
Ref<ASTNode> parse_verb_with_operands(Reader& in) {
  // One operand is required; further ones are read for as long as the reader sees them.
  auto statement = in.begin<T>();
  do {
    statement->add_operand(in.operand().written);
  } while (in.more_operands());
  return in.end(statement);
}

// COMMIT | ROLLBACK | EJECT
template <class T>
Ref<ASTNode> parse_lone_verb(Reader& in) {
  return in.end(in.begin<T>());
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_statements_storage_verbs, module) {
  module.doc() =
      "The parsers of MOVE, ALLOCATE and FREE, and of the statements that are little more than a verb.";
  import_for_parsers({"fernwick.models.statements.data", "fernwick.models.statements.misc"});
  bind_parser<Move, parse_move>(module, "MoveStatementParser", "Parser for MOVE statements.");
  bind_parser<Allocate, parse_allocate>(module, "AllocateStatementParser", "Parser for ALLOCATE statements.");
  bind_parser<Free, parse_verb_with_operands<FreeStatement>>(module, "FreeStatementParser",
                                                             "Parser for FREE statements.");
  bind_parser<Generate, parse_verb_with_operands<GenerateStatement>>(
      module, "GenerateStatementParser", "Parser for the report writer's GENERATE.");
  bind_parser<Commit, parse_lone_verb<CommitStatement>>(module, "CommitStatementParser",
                                                        "Parser for COMMIT statements.");
  bind_parser<Rollback, parse_lone_verb<RollbackStatement>>(module, "RollbackStatementParser",
                                                            "Parser for ROLLBACK statements.");
  bind_parser<Eject, parse_lone_verb<EjectStatement>>(module, "EjectStatementParser",
                                                      "Parser for an EJECT that shares its line with code.");
}

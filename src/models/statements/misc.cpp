/*
 * Registers the statement nodes of `misc.hpp` with Python as one nanobind module. The base module
 * is imported first, then each class is bound with its Python name and docstring. The order of the
 * calls matters where one bound class derives from another.
 */
#include "models/statements/misc.hpp"

#include "models/statements/binding.hpp"

using namespace fernwick;

NB_MODULE(fernwick_models_statements_misc, module) {
  module.doc() = "The nodes of the remaining statements, and of SELECT entries.";
  // nanobind must know a base class before a class that derives from it is bound, so this import
  // stands ahead of the bindings.
  import_modules({"fernwick.models.statements.base"});

  bind_statement<ExitStatement>(module, "ExitStatement", "An EXIT statement of any kind.");
  // `GobackStatement` and the other aliases are distinct C++ types, because the literal in
  // `Statement<"GOBACK">` is part of the type. That is why each can be bound as a class of its
  // own.
  bind_statement<GobackStatement>(module, "GobackStatement", "A GOBACK statement.");
  bind_statement<ContinueStatement>(module, "ContinueStatement", "A CONTINUE statement.");
  bind_statement<NextSentenceStatement>(module, "NextSentenceStatement",
                                        "NEXT SENTENCE: a jump to just after the next period.");
  bind_statement<EjectStatement>(module, "EjectStatement", "An EJECT that shares its line with code.");
  bind_statement<GenerateStatement>(module, "GenerateStatement",
                                    "A GENERATE statement of the report writer.");
  bind_statement<AllocateStatement>(module, "AllocateStatement", "An ALLOCATE statement.");
  bind_statement<FreeStatement>(module, "FreeStatement", "A FREE statement.");
  bind_statement<CommitStatement>(module, "CommitStatement", "A COMMIT statement outside EXEC SQL.");
  bind_statement<RollbackStatement>(module, "RollbackStatement", "A ROLLBACK statement outside EXEC SQL.");
  bind_statement<AlterStatement>(module, "AlterStatement", "An ALTER statement.");
  // Must come before SORT and MERGE, which name it as their base in the second template argument.
  bind_class<SortMergeStatement, CobolStatement>(module, "SortMergeStatement", "What SORT and MERGE share.");
  bind_statement<SortStatement, SortMergeStatement>(module, "SortStatement",
                                                    "A SORT statement, of a file or of a table.");
  bind_statement<MergeStatement, SortMergeStatement>(module, "MergeStatement", "A MERGE statement.");
  bind_statement<ReleaseStatement>(module, "ReleaseStatement", "A RELEASE statement.");
  bind_statement<ReturnStatement>(module, "ReturnStatement",
                                  "A RETURN statement: the next record of a sort or merge.");
  bind_statement<UseStatement>(module, "UseStatement", "A USE statement of the DECLARATIVES.");
  bind_statement<SelectStatement>(module, "SelectStatement", "A SELECT entry of FILE-CONTROL.");
}

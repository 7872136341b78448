#pragma once

#include "models/statements/handlers.hpp"

namespace fernwick {

/// The words of an EXIT's `exit_type`, which is None for a bare EXIT.
inline constexpr std::string_view exit_types[] = {"PROGRAM",   "METHOD",  "FUNCTION",     "SECTION",
                                                  "PARAGRAPH", "PERFORM", "PERFORM CYCLE"};

struct ExitStatement : Statement<"EXIT"> {
  using Statement::Statement;

  OptText exit_type;

  static constexpr auto fields = Fields{field("exit_type", &ExitStatement::exit_type).one_of(exit_types)};
};

// These say all they have to say in their type and their operands.
using GobackStatement = Statement<"GOBACK">;
using ContinueStatement = Statement<"CONTINUE">;
using NextSentenceStatement = Statement<"NEXT_SENTENCE">;
using EjectStatement = Statement<"EJECT">;
using GenerateStatement = Statement<"GENERATE">;
using AllocateStatement = Statement<"ALLOCATE">;
using FreeStatement = Statement<"FREE">;
using CommitStatement = Statement<"COMMIT">;
using RollbackStatement = Statement<"ROLLBACK">;

struct AlterStatement : Statement<"ALTER"> {
  using Statement::Statement;

  List<Dict> alterations;  ///< Maps of "paragraph", whose GO TO is changed, and its new "target".

  static constexpr auto fields = Fields{field("alterations", &AlterStatement::alterations)};
};

/// What SORT and MERGE share. A MERGE has no input procedure, and a SORT of a table has only keys.
struct SortMergeStatement : CobolStatement {
  using CobolStatement::CobolStatement;

  OptText file_name;
  List<Dict> keys;  ///< Maps of "name" and "order", which is "ASCENDING" or "DESCENDING".
  bool with_duplicates = false;
  OptText collating_sequence;
  List<Text> using_files, giving_files;
  OptText input_procedure, input_procedure_thru, output_procedure, output_procedure_thru;

  using Self = SortMergeStatement;
  static constexpr auto fields = Fields{field("file_name", &Self::file_name),
                                        field("keys", &Self::keys),
                                        field("with_duplicates", &Self::with_duplicates),
                                        field("collating_sequence", &Self::collating_sequence),
                                        field("using_files", &Self::using_files),
                                        field("giving_files", &Self::giving_files),
                                        field("input_procedure", &Self::input_procedure),
                                        field("input_procedure_thru", &Self::input_procedure_thru),
                                        field("output_procedure", &Self::output_procedure),
                                        field("output_procedure_thru", &Self::output_procedure_thru)};
};

using SortStatement = Statement<"SORT", SortMergeStatement>;
using MergeStatement = Statement<"MERGE", SortMergeStatement>;

struct ReleaseStatement : Statement<"RELEASE"> {
  using Statement::Statement;

  OptText record_name, from_clause;

  static constexpr auto fields = Fields{field("record_name", &ReleaseStatement::record_name),
                                        field("from_clause", &ReleaseStatement::from_clause)};
};

/// Takes the next record from a sort or merge. It does not return from anything.
struct ReturnStatement : Statement<"RETURN">, AtEndClauses {
  using Statement::Statement;

  OptText file_name, into_target;

  static constexpr auto fields = Fields{field("file_name", &ReturnStatement::file_name),
                                        field("into_target", &ReturnStatement::into_target),
                                        clause_field(Clause::AtEnd, &ReturnStatement::at_end_clause),
                                        clause_field(Clause::NotAtEnd, &ReturnStatement::not_at_end_clause)};
};

/// Says when a section of the DECLARATIVES runs. Its operands are the files, open modes or procedures it
/// names.
struct UseStatement : Statement<"USE"> {
  using Statement::Statement;

  OptText use_type;  ///< "ERROR", "LABEL", "DEBUGGING" or "REPORTING".
  bool is_global = false;

  static constexpr auto fields =
      Fields{field("use_type", &UseStatement::use_type), field("is_global", &UseStatement::is_global)};
};

/// A SELECT entry of FILE-CONTROL. What the entry does not state is None.
struct SelectStatement : Statement<"SELECT"> {
  using Statement::Statement;

  OptText file_name, assign_to;
  bool is_optional = false;
  OptText organization;  ///< "SEQUENTIAL", "LINE SEQUENTIAL", "INDEXED" or "RELATIVE".
  OptText access_mode;   ///< "SEQUENTIAL", "RANDOM" or "DYNAMIC".
  OptText record_key, relative_key, file_status;
  List<Text> alternate_keys;

  using Self = SelectStatement;
  static constexpr auto fields =
      Fields{field("file_name", &Self::file_name),           field("assign_to", &Self::assign_to),
             field("is_optional", &Self::is_optional),       field("organization", &Self::organization),
             field("access_mode", &Self::access_mode),       field("record_key", &Self::record_key),
             field("alternate_keys", &Self::alternate_keys), field("relative_key", &Self::relative_key),
             field("file_status", &Self::file_status)};
};

}  // namespace fernwick

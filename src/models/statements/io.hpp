/*
 * Lays out the nodes for the file verbs, from READ to UNLOCK, and for ACCEPT. Each node holds its
 * phrases in public members and lists them in a static `fields` table, which pairs a name or a
 * `Clause` with a pointer to the member. Phrases that several verbs share come in as small base
 * structs, so one setter such as `set_lock` serves all nodes that have them. The setters defined
 * here store the phrase first and then raise its metadata flag, so code that writes a member
 * directly leaves the flag as it was.
 */
#pragma once

#include "models/statements/handlers.hpp"

// The nodes of the I/O verbs. Each presets some metadata flags to false; a setter may turn one on, and
// nothing turns it off again.
namespace fernwick {

/// A statement with INVALID KEY phrases.
template <Literal type>
struct KeyedStatement : Statement<type>, InvalidKeyClauses {
  using Statement<type>::Statement;

  // An empty list is still handed to `set_clause`, but it does not raise the flag. `this->` puts
  // off the lookup of a name until `type` is known, because the base `Statement<type>` depends on
  // it.
  void set_invalid_key_clause(const OptNodes& statements) {
    this->set_clause(invalid_key_clause, statements);
    if (!statements.empty()) this->metadata.set("has_invalid_key"_t, true);
  }
};

// A base of its own, so that `set_lock` finds `with_lock` under the same name in each node that
// takes the phrase.
struct LockClause {
  bool with_lock = false;
};

// Unset means that no count was given, which a plain integer could not tell from a count of 0.
struct RetryClause {
  std::optional<std::int64_t> retry_count;
};

/// Stores the LOCK phrase of a statement; on one with a `lock_scope`, also that.
template <class T>
void set_lock(T& statement, bool with_lock) {
  // Stored before the early return, so that a false is written too.
  statement.with_lock = with_lock;
  if (!with_lock) return;
  statement.metadata.set("uses_lock"_t, true);
  // Decided at compile time. READ and WRITE declare a `lock_scope` and get "record" in place of
  // what it held; REWRITE and DELETE have none, and without the `requires` test this assignment
  // would not compile for them.
  if constexpr (requires { statement.lock_scope; }) statement.lock_scope = "record"_t;
}

// Its four statement lists come from two bases: the AT END pair from `AtEndClauses`, the INVALID
// KEY pair through `KeyedStatement`.
struct IOReadStatement : KeyedStatement<"READ">, AtEndClauses, LockClause, RetryClause {
  // The base's constructors are not taken over with `using`, so a node made from a location passes
  // through this one and gets its presets.
  explicit IOReadStatement(Location at);

  OptText file_name, record_name, into_target, key_name, access_mode, lock_scope;
  bool with_nowait = false;

  void set_at_end_clause(const OptNodes& statements);

  using Self = IOReadStatement;
  // The table has to stand below the members it names: the initializer of a static member sees
  // only what the class has declared so far. `&Self::with_lock` has the type `bool LockClause::*`,
  // since the member belongs to a base, so `field` must accept pointers to members of bases as
  // well.
  static constexpr auto fields = Fields{field("file_name", &Self::file_name),
                                        field("record_name", &Self::record_name),
                                        field("into_target", &Self::into_target),
                                        field("key_name", &Self::key_name),
                                        field("access_mode", &Self::access_mode),
                                        field("lock_scope", &Self::lock_scope),
                                        field("with_lock", &Self::with_lock),
                                        field("with_nowait", &Self::with_nowait),
                                        clause_field(Clause::AtEnd, &Self::at_end_clause),
                                        clause_field(Clause::NotAtEnd, &Self::not_at_end_clause),
                                        clause_field(Clause::InvalidKey, &Self::invalid_key_clause),
                                        clause_field(Clause::NotInvalidKey, &Self::not_invalid_key_clause),
                                        field("retry_count", &Self::retry_count)};
};

// Has INVALID KEY phrases like READ, but no AT END; the end-of-page lists take that place and are
// declared here, not in a shared base.
struct IOWriteStatement : KeyedStatement<"WRITE">, LockClause, RetryClause {
  explicit IOWriteStatement(Location at);

  OptText file_name, record_name, from_clause;
  Any advancing_clause;  ///< A map of "type", "value" and "unit", or None.
  OptText advancing_mode, lock_scope;
  bool delete_record = false;
  OptNodes at_eop_clause, not_at_eop_clause;

  /// A mnemonic outranks an identifier, and both outrank `lines` and `page`.
  void set_advancing(const Text& mode, std::optional<std::int64_t> lines, bool page,
                     const OptText& identifier, const OptText& mnemonic);

  using Self = IOWriteStatement;
  // A clause entry is keyed by its `Clause` and not by the member's name, so `at_eop_clause` is
  // found as `AtEndOfPage`.
  static constexpr auto fields = Fields{field("file_name", &Self::file_name),
                                        field("record_name", &Self::record_name),
                                        field("from_clause", &Self::from_clause),
                                        field("advancing_clause", &Self::advancing_clause),
                                        field("advancing_mode", &Self::advancing_mode),
                                        field("lock_scope", &Self::lock_scope),
                                        field("delete_record", &Self::delete_record),
                                        field("with_lock", &Self::with_lock),
                                        clause_field(Clause::AtEndOfPage, &Self::at_eop_clause),
                                        clause_field(Clause::NotAtEndOfPage, &Self::not_at_eop_clause),
                                        clause_field(Clause::InvalidKey, &Self::invalid_key_clause),
                                        clause_field(Clause::NotInvalidKey, &Self::not_invalid_key_clause),
                                        field("retry_count", &Self::retry_count)};
};

// One OPEN can name several groups of files. For OPEN INPUT A OUTPUT B, `open_mode` is that of A's
// group, INPUT, while `file_modes` has INPUT for A and OUTPUT for B. Code that needs the mode of
// one file must therefore look in `file_modes`.
struct IOOpenStatement : Statement<"OPEN"> {
  explicit IOOpenStatement(Location at);

  OptText open_mode;  ///< Of the first group of files only.
  List<Text> file_names;
  Dict file_modes;  ///< The mode of each file's own group.
  bool with_reposition = false;
  OptText reel_unit_control;

  // Takes one file at a time, with the mode of the group it stands in, so a group of three files
  // needs three calls with the same mode.
  void add_file(const Text& file, const OptText& mode);
  void set_reel_unit_control(const Text& control);

 private:
  // Private and left out of `fields`. Code that appends to the public `file_names` itself does not
  // touch this member.
  UniqueTexts unique_files_;

 public:
  using Self = IOOpenStatement;
  static constexpr auto fields =
      Fields{field("open_mode", &Self::open_mode), field("file_names", &Self::file_names),
             field("file_modes", &Self::file_modes), field("with_reposition", &Self::with_reposition),
             field("reel_unit_control", &Self::reel_unit_control)};
};

// Options are kept for each file and not for the statement, because one CLOSE may name several
// files, each with its own phrases.
struct IOCloseStatement : Statement<"CLOSE"> {
  explicit IOCloseStatement(Location at);

  List<Text> file_names;
  Dict close_options;

  /// A file that is named again keeps its first options.
  void add_file(const Text& file, bool reel, bool unit, bool no_rewind, bool with_lock);

 private:
  UniqueTexts unique_files_;

 public:
  static constexpr auto fields = Fields{field("file_names", &IOCloseStatement::file_names),
                                        field("close_options", &IOCloseStatement::close_options)};
};

// A screen or environment input, not a file verb: it has neither a lock nor key clauses, and its
// statement lists are the two exception clauses.
struct IOAcceptStatement : Statement<"ACCEPT">, ExceptionClauses {
  explicit IOAcceptStatement(Location at);

  OptText target, from_source, environment_name, color_attribute;
  // Unset when the phrase is missing, so a value of 0 that was written stays distinct.
  std::optional<std::int64_t> at_line, at_column, timeout_value;
  bool with_cursor = false, with_beep = false, with_no_echo = false, secure = false, auto_skip = false,
       upper = false;

  void set_environment_name(const OptText& name);
  // Line and column are optional separately, so a statement that gives just one of them can be
  // stored.
  void set_position(std::optional<std::int64_t> line, std::optional<std::int64_t> column);

  using Self = IOAcceptStatement;
  // Both exception clauses are marked `omit_empty()`, which the clause entries of the keyed
  // statements in this header are not.
  static constexpr auto fields =
      Fields{field("target", &Self::target),
             field("from_source", &Self::from_source),
             field("environment_name", &Self::environment_name),
             field("at_line", &Self::at_line),
             field("at_column", &Self::at_column),
             field("with_cursor", &Self::with_cursor),
             field("color_attribute", &Self::color_attribute),
             field("with_beep", &Self::with_beep),
             field("with_no_echo", &Self::with_no_echo),
             field("secure", &Self::secure),
             field("timeout_value", &Self::timeout_value),
             field("auto_skip", &Self::auto_skip),
             field("upper", &Self::upper),
             clause_field(Clause::OnException, &Self::on_exception).omit_empty(),
             clause_field(Clause::NotOnException, &Self::not_on_exception).omit_empty()};
};

// The type text is "REWRITE_STATEMENT", not "REWRITE", and code that compares types must use the
// long spelling; `verb_of` drops the suffix for display. With no `lock_scope` here, `set_lock`
// stores `with_lock` and raises the flag, nothing more.
struct IORewriteStatement : KeyedStatement<"REWRITE_STATEMENT">, LockClause {
  explicit IORewriteStatement(Location at);

  OptText file_name, record_name, from_clause;

  using Self = IORewriteStatement;
  static constexpr auto fields = Fields{field("file_name", &Self::file_name),
                                        field("record_name", &Self::record_name),
                                        field("from_clause", &Self::from_clause),
                                        clause_field(Clause::InvalidKey, &Self::invalid_key_clause),
                                        clause_field(Clause::NotInvalidKey, &Self::not_invalid_key_clause),
                                        field("with_lock", &Self::with_lock)};
};

// Carries the long type text too, and like REWRITE has a lock without a scope or a retry count.
struct IODeleteStatement : KeyedStatement<"DELETE_STATEMENT">, LockClause {
  explicit IODeleteStatement(Location at);

  OptText file_name;

  using Self = IODeleteStatement;
  static constexpr auto fields = Fields{field("file_name", &Self::file_name),
                                        clause_field(Clause::InvalidKey, &Self::invalid_key_clause),
                                        clause_field(Clause::NotInvalidKey, &Self::not_invalid_key_clause),
                                        field("with_lock", &Self::with_lock)};
};

// Has no `LockClause`, so `set_lock` does not compile for it.
struct IOStartStatement : KeyedStatement<"START_STATEMENT"> {
  explicit IOStartStatement(Location at);

  OptText file_name, key_condition, key_name;

  using Self = IOStartStatement;
  static constexpr auto fields =
      Fields{field("file_name", &Self::file_name), field("key_condition", &Self::key_condition),
             field("key_name", &Self::key_name), clause_field(Clause::InvalidKey, &Self::invalid_key_clause),
             clause_field(Clause::NotInvalidKey, &Self::not_invalid_key_clause)};
};

// `record_scope` is a member apart from the `lock_scope` of READ and WRITE, and `set_lock` does
// not fill it.
struct IOUnlockStatement : Statement<"UNLOCK_STATEMENT"> {
  explicit IOUnlockStatement(Location at);

  OptText file_name, record_scope;

  void set_record_scope(const Text& scope);

  static constexpr auto fields = Fields{field("file_name", &IOUnlockStatement::file_name),
                                        field("record_scope", &IOUnlockStatement::record_scope)};
};

}  // namespace fernwick

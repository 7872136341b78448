#pragma once

#include "core/cursor.hpp"

namespace fernwick {

/// Deals with the statements that its owner cannot parse. Of the owner it reads `host` and
/// `_statement_registry`, by name.
struct StatementRecoveryHandler {
  Any parser;

  /// Says nothing of a word that only closes or continues another statement.
  void warn_unsupported_statement(const Token& token) const;
  /// Records the error. Then raises it under FAIL_FAST, and otherwise skips the rest of the statement.
  void handle_statement_error(nb::handle error, const Token& token, Cursor& cursor) const;
  /// Stops after a period, before a statement that has a parser, or at a header: one that is there from the
  /// start, or one in Area A, which a missing period has left behind the statement. The latter is reported.
  void skip_to_next_statement(Cursor& cursor) const;

  static constexpr auto fields = Fields{field("_parser", &StatementRecoveryHandler::parser)};
};

/// A `ParseError` for a failure of another kind.
nb::object wrap_unexpected(nb::handle exception, const Any& location);

bool is_stray_marker(Word word);

}  // namespace fernwick

#pragma once

#include "core/cursor.hpp"

namespace fernwick {

struct FileDescriptionClauseParser {
  /// Reads an FD or SD entry from just after the file name through its period, and gives its clauses as a
  /// map.
  static Dict parse_fd_clauses(Cursor& cursor);

  static bool starts_clause(const Token& token);
};

}  // namespace fernwick

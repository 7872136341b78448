#pragma once

#include "models/statements/base.hpp"

// Pairs of handler clauses that several statements share. A class derives from one, after its statement
// base, and lists the two fields in its own table.
namespace fernwick {

struct AtEndClauses {
  OptNodes at_end_clause, not_at_end_clause;
};

struct InvalidKeyClauses {
  OptNodes invalid_key_clause, not_invalid_key_clause;
};

struct ExceptionClauses {
  OptNodes on_exception, not_on_exception;
};

struct OverflowClauses {
  OptNodes on_overflow, not_on_overflow;
};

struct SizeErrorClauses {
  OptNodes on_size_error, not_on_size_error;
};

}  // namespace fernwick

#pragma once

#include "core/cursor.hpp"

namespace fernwick {

/// Whether the cursor stands at the header of a paragraph or section, or at the period just before one.
bool is_paragraph_or_section_start(Cursor& cursor);

/// Whether SECTION is one of the two tokens after the next.
bool is_section_marker(Cursor& cursor);

/// Whether the cursor stands at the header of a division, or at END PROGRAM.
inline bool is_division_end(Cursor& cursor) {
  const Token& next = cursor.peek();
  return !next || next.type == TokenType::DivisionName || next.is(Word::ProgramId) ||
         (next.is(Word::End) && cursor.peek(1).is(Word::Program));
}

}  // namespace fernwick

#pragma once

#include "support/containers.hpp"

// The texts that the flow graph shows for conditions and for the statements of an arm.
namespace fernwick {

/// A condition or expression as COBOL would write it: groups in parentheses, negations kept. A text is
/// itself, and None is the empty text.
Text render_condition_text(const Any& expression);

/// The operands of the tests of a condition, as written, in order: data names, literals and the names of
/// condition names.
std::vector<Text> condition_operands(const Any& condition);

/// One line on what a list of statements does: its first statement, briefly. Empty for no statements.
Text summarize_arm(const ListReader<Any>& statements);

}  // namespace fernwick

#pragma once

#include "parsers/statements/reader.hpp"

// Arithmetic expressions and conditions.
namespace fernwick {

/// An arithmetic expression: a plain operand's text as written, or a `CobolExpression`.
Any read_expression(Reader& in);

/// A condition, with abbreviated relations written out and each NOT pushed down into the tests.
Ref<CobolExpression> read_condition(Reader& in);

/// Whether a relational operator, a class or a sign comes next, which makes what came before the subject
/// of a condition.
bool at_test(Reader& in);

/// The operator of a relation, "EQUAL" for one, with any IS and NOT before it. None when there is none.
OptText accept_relation(Reader& in);

}  // namespace fernwick

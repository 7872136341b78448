#pragma once

#include "core/registry.hpp"

namespace fernwick {

/// A new registry with a new instance of every statement parser.
Ref<StatementParserRegistry> create_statement_registry();

}  // namespace fernwick

#pragma once

#include "models/data_items.hpp"
#include "models/program/file_description.hpp"
#include "parsers/statements/reader.hpp"

namespace fernwick {

/// Reads one clause of a data description entry into the item. False when none begins at the cursor.
bool read_data_clause(Reader& in, CobolDataItem& item);

/// Fills the node from the map that `FileDescriptionClauseParser` gives.
void apply_file_clauses(const Dict& clauses, CobolFileDescription& file);

}  // namespace fernwick

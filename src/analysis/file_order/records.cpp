/*
 * Turns a report and its violations into nested Python dictionaries; the flag, the count and the
 * converted list all come from the same `violations`, so they agree.
 */
#include "analysis/file_order/records.hpp"

namespace fernwick {

Dict FileOrderViolation::to_dict() const {
  // Only the line and the column, as the location holds them.
  Any where;
  // A location of another class leaves `where` empty, and the key "location" is still written.
  if (const auto* at = as<SourceLocation>(location.to_python())) {
    where = Dict{{"line"_t, at->line}, {"column"_t, at->column}};
  }
  return {{"kind"_t, Text(name_of(kind))},
          {"file_name"_t, file_name},
          {"location"_t, where},
          {"message"_t, message}};
}

Dict FileOrderReport::to_dict() const {
  List<Dict> maps;
  for (const Ref<FileOrderViolation>& violation : violations) maps.append(violation->to_dict());
  return {{"has_violations"_t, has_violations()},
          {"violation_count"_t, static_cast<std::int64_t>(violations.size())},
          {"violations"_t, maps},
          {"complete"_t, complete}};
}

}  // namespace fernwick

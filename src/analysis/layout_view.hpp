#pragma once

#include <unordered_map>
#include <vector>

#include "support/containers.hpp"

namespace fernwick {

/// A record-layout index as callers hand it over: a `ProgramLayoutIndex` or an object like it.
using LayoutIndexArg = Like<"fernwick.generators.data.program_layout.ProgramLayoutIndex", "resolve">;

/// The record-layout index that the caller hands over, asked by the names of its operations.
class LayoutView {
 public:
  explicit LayoutView(Any index) : index_(std::move(index)) {}

  Any resolve(const Text& name) const { return call("resolve"_t, name); }
  /// A group as well as an elementary item; None from an index that cannot say.
  Any resolve_item(const Text& name) const;
  Any record_named(const Text& name) const { return call("record_named"_t, name); }
  Any records_for_file(const Text& name) const { return call("records_for_file"_t, name); }
  Any file_facts(const Text& name) const { return call("file_facts"_t, name); }
  Any linkage_records() const { return call_method(index_.get(), "linkage_records"_t); }
  Any unresolved() const { return attribute_of(index_, "unresolved"_t); }
  const Any& object() const { return index_; }

  /// The path of the item a name resolves to, record first; for a name that resolves to nothing, the
  /// name alone, upper-cased. Remembered, since the index does not change during a census.
  const std::vector<std::string>& path_of(const Text& name) const;

 private:
  Any call(const Text& method, const Text& name) const { return call_method(index_.get(), method, name); }

  Any index_;
  mutable std::unordered_map<std::string, std::vector<std::string>> paths_;
};

/// The names of a resolved field that say whether a boundary feeds it: its record's, its own and its
/// qualified name.
struct FieldNames {
  Text record, name, qualified_name;
  static FieldNames of(const Any& resolved);
};

}  // namespace fernwick

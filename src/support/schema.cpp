#include "support/schema.hpp"

namespace fernwick {

const FieldInfo& Schema::add(FieldInfo field, bool is_traced) {
  // Like the class itself, its description lasts as long as the process.
  const FieldInfo* kept = new FieldInfo(std::move(field));
  fields.push_back(kept);
  if (is_traced) traced.push_back(kept->offset);
  if (const FieldRole role = kept->options.role; role != FieldRole::Value && role != FieldRole::Child) {
    clause_fields_.at(kept->options.clause) = kept;
    holds_statements_ = true;
  }

  std::size_t slot = slot_of(kept->name);
  while (index_[slot]) slot = (slot + 1) % index_.size();
  index_[slot] = kept;
  return *kept;
}

}  // namespace fernwick

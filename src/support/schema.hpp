#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/text.hpp"

namespace fernwick {

/// What a field of a node holds, as far as the walks over nested statements need to know.
enum class FieldRole : std::uint8_t {
  Value,     ///< Anything else.
  Body,      ///< A list of nested statements.
  Branches,  ///< A list of branches, each a node or a map whose "statements" is a body.
  Branch,    ///< One such branch, or None.
  Child,     ///< A node attached as a child that holds no statements, such as a condition.
};

struct FieldOptions {
  bool mapped = true;
  bool omit_empty = false;
  bool defaulted = false;
  bool read_only = false;
  bool compared = true;  ///< Part of what the instance says, where it compares by its fields.
  FieldRole role = FieldRole::Value;
  std::uint8_t clause = 0;  ///< Which clause a body or branch field is; the statement model numbers them.
  /// The words a text field takes, when they are a closed set: the n-th is the n-th member of the
  /// enumeration that C++ reads the field as. Python may store any text; one outside the set is no member.
  std::span<const std::string_view> choices{};
  /// What type checkers are told the field holds, where its C++ type says less.
  const char* python_type = nullptr;
};

/// One row of a class's `fields` table.
template <class Owner, class Value>
struct Field {
  const char* name;
  Value Owner::* member;
  FieldOptions options{};

  /// Not written by `map_of`.
  constexpr Field unmapped() const { return with(&FieldOptions::mapped, false); }
  /// Written by `map_of` only when it is true in Python's sense.
  constexpr Field omit_empty() const { return with(&FieldOptions::omit_empty, true); }
  /// A record's constructor may leave it out; it then keeps its member initialiser.
  constexpr Field defaulted() const { return with(&FieldOptions::defaulted, true); }
  constexpr Field read_only() const { return with(&FieldOptions::read_only, true); }
  /// Not part of what the instance says, as a cache is not: left out where it compares by its fields.
  constexpr Field uncompared() const { return with(&FieldOptions::compared, false); }
  /// A field that holds nested statements, directly or through branches, as clause `number`.
  constexpr Field holding(FieldRole role, std::uint8_t number) const {
    Field changed = *this;
    changed.options.role = role;
    changed.options.clause = number;
    return changed;
  }
  /// A node attached as a child, which holds no statements.
  constexpr Field child() const { return holding(FieldRole::Child, 0); }
  /// A text field whose words are the closed set `words`.
  constexpr Field one_of(std::span<const std::string_view> words) const {
    Field changed = *this;
    changed.options.choices = words;
    return changed;
  }
  /// Shown to type checkers as `type`, a Python annotation such as "dict[str, list[Constraint]]".
  constexpr Field typed(const char* type) const {
    Field changed = *this;
    changed.options.python_type = type;
    return changed;
  }

 private:
  constexpr Field with(bool FieldOptions::* option, bool value) const {
    Field changed = *this;
    changed.options.*option = value;
    return changed;
  }
};

template <class Owner, class Value>
constexpr Field<Owner, Value> field(const char* name, Value Owner::* member) {
  return {name, member};
}

/// The fields that a class adds to those of its base, in the order of its map.
///
/// Python attributes, garbage collection, `map_of` and everything about a record come from this table.
template <class... Rows>
struct Fields {
  std::tuple<Rows...> rows;
  constexpr Fields(Rows... list) : rows(list...) {}
};

/// What can be done with a field of one C++ type, given its address.
struct FieldType {
  nb::object (*get)(const void*);
  void (*set)(void*, nb::handle);
  nb::object (*plain)(const void*);
  bool is_container;  ///< Null until it is first used.
  /// Why the value cannot be stored, as in "must be int, not float"; empty when it can.
  std::string (*refusal)(nb::handle);
};

struct FieldInfo {
  Text name;
  std::ptrdiff_t offset;
  const FieldType* type;
  FieldOptions options;

  void* address_in(const void* object) const {
    return const_cast<char*>(static_cast<const char*>(object)) + offset;
  }
  nb::object get(const void* object) const { return type->get(address_in(object)); }
  void set(void* object, nb::handle value) const { type->set(address_in(object), value); }
};

/// The run-time form of a bound class's table, inherited fields included.
class Schema {
 public:
  PyTypeObject* type = nullptr;
  std::vector<const FieldInfo*> fields;
  std::vector<std::ptrdiff_t> traced;  ///< Offsets of the pointers that can be part of a cycle.
  /// Whether an instance that a record holds is equal to another by its compared fields, not by identity:
  /// the records themselves, and the tree nodes, whose subtree is a field.
  bool compares_by_fields = false;
  bool is_record = false;  ///< Equal, hashed, copied and pickled as its fields.
  /// Whether the instances may leave the collector's sight (`watch_instances`).
  bool is_watched = false;
  /// Runs the destructor of the class's C++ struct in an instance.
  void (*destroy)(void* payload) = nullptr;

  const FieldInfo& add(FieldInfo field, bool is_traced);

  /// The field that holds clause `number` of a statement, directly or through branches; null if none.
  const FieldInfo* clause_field(std::uint8_t number) const {
    return number < clause_fields_.size() ? clause_fields_[number] : nullptr;
  }
  /// Whether the class has any such field.
  bool holds_statements() const { return holds_statements_; }

  /// `name` must be a constant (`"name"_t`), since it is compared by address.
  const FieldInfo* find(const Text& name) const {
    std::size_t slot = slot_of(name);
    while (index_[slot] && index_[slot]->name.ptr() != name.ptr()) slot = (slot + 1) % index_.size();
    return index_[slot];
  }

 private:
  std::size_t slot_of(const Text& name) const {
    return (reinterpret_cast<std::uintptr_t>(name.ptr()) * 0x9E3779B97F4A7C15u >> 32) % index_.size();
  }

  std::array<const FieldInfo*, 128> index_{};
  std::array<const FieldInfo*, 32> clause_fields_{};
  bool holds_statements_ = false;
};

/// Null until the module that binds `T` has been loaded, and so while no `T` can exist.
template <class T>
inline const Schema* schema_of = nullptr;

}  // namespace fernwick

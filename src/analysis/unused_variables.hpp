#pragma once

#include "models/program/program.hpp"
#include "support/bind.hpp"

// The data items of a program that nothing names.
namespace fernwick {

/// The reserved words, in upper case: words that can never name a data item.
bool is_non_identifier_word(std::string_view upper_case_word);

/// A data item that may be deleted.
struct UnusedVariableItem {
  Text name;  ///< As written.
  Location location;

  Dict to_dict() const { return map_of(*this); }

  static constexpr auto fields =
      Fields{field("name", &UnusedVariableItem::name), field("location", &UnusedVariableItem::location)};
};

struct UnusedVariableReport {
  Any program_name;
  List<UnusedVariableItem> unused_items;  ///< In source order.
  std::int64_t total_variables = 0;       ///< The named entries of the DATA division, FILLER aside.

  Dict to_dict() const { return map_of(*this); }

  using Self = UnusedVariableReport;
  static constexpr auto fields =
      Fields{field("program_name", &Self::program_name).typed("str | None").defaulted(),
             field("unused_items", &Self::unused_items).defaulted(),
             field("total_variables", &Self::total_variables).defaulted()};
};

struct UnusedVariableAnalyzer : Object {
  Ref<UnusedVariableReport> analyze(const Ref<CobolProgram>& program) const;
};

}  // namespace fernwick

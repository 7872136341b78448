#pragma once

#include "models/program/program.hpp"
#include "support/bind.hpp"

// The procedures of a program that no path of control reaches.
namespace fernwick {

/// A section or paragraph that never runs.
struct DeadCodeItem {
  Text name;  ///< Upper case.
  Location location;

  Dict to_dict() const { return map_of(*this); }

  static constexpr auto fields =
      Fields{field("name", &DeadCodeItem::name), field("location", &DeadCodeItem::location)};
};

struct DeadCodeReport {
  Any program_name;
  List<DeadCodeItem> dead_items;  ///< In source order.
  std::int64_t total_procedures = 0;

  Dict to_dict() const { return map_of(*this); }

  static constexpr auto fields =
      Fields{field("program_name", &DeadCodeReport::program_name).typed("str | None").defaulted(),
             field("dead_items", &DeadCodeReport::dead_items).defaulted(),
             field("total_procedures", &DeadCodeReport::total_procedures).defaulted()};
};

/// Needs the modules of the flow graph.
struct DeadCodeAnalyzer : Object {
  Ref<DeadCodeReport> analyze(const Ref<CobolProgram>& program) const;
};

}  // namespace fernwick

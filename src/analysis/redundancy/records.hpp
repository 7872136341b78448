#pragma once

#include "models/node_core/location.hpp"
#include "support/bind.hpp"

// What the redundancy analysis finds: procedures that never run, data that nothing names, and paragraphs that
// are copies of one another.
namespace fernwick {

/// A paragraph of a clone group.
struct CloneMember {
  Text name;  ///< Upper case.
  Location location;

  Dict to_dict() const { return map_of(*this); }

  static constexpr auto fields =
      Fields{field("name", &CloneMember::name), field("location", &CloneMember::location)};
};

/// Paragraphs that look alike: "TYPE_1" as written, "TYPE_2" once their names are replaced by their places.
struct CloneGroup {
  Text clone_type;
  std::int64_t statement_count = 0;  ///< The leaf statements of one member.
  List<CloneMember> members;

  Dict to_dict() const { return map_of(*this); }

  static constexpr auto fields = Fields{field("clone_type", &CloneGroup::clone_type),
                                        field("statement_count", &CloneGroup::statement_count),
                                        field("members", &CloneGroup::members).defaulted()};
};

struct RedundancyReport {
  Any program_name = ""_t;
  List<Any> dead_items;  ///< Each with a `to_dict()`; held, not copied.
  std::int64_t total_procedures = 0;
  List<Any> unused_items;
  std::int64_t total_variables = 0;
  List<CloneGroup> clone_groups;

  double dead_ratio() const;
  double unused_ratio() const;
  std::int64_t cloned_statement_count() const;
  Dict to_dict() const;

  using Self = RedundancyReport;
  static constexpr auto fields =
      Fields{field("program_name", &Self::program_name).typed("str | None").defaulted(),
             field("dead_items", &Self::dead_items).defaulted(),
             field("total_procedures", &Self::total_procedures).defaulted(),
             field("unused_items", &Self::unused_items).defaulted(),
             field("total_variables", &Self::total_variables).defaulted(),
             field("clone_groups", &Self::clone_groups).defaulted()};
};

void bind_redundancy_records(nb::module_& module);

}  // namespace fernwick

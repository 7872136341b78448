#pragma once

#include "support/bind.hpp"

// The census of a program's boundaries: each place where it touches a file, another program, DB2, CICS,
// IMS or the console, as a test harness would have to stand in for it.
namespace fernwick {

/// Where a boundary stands and what tells it apart from the others of its category.
struct BoundaryRef {
  Text category, key;
  OptText paragraph;
  std::optional<std::int64_t> line;

  static constexpr auto fields =
      Fields{field("category", &BoundaryRef::category), field("key", &BoundaryRef::key),
             field("paragraph", &BoundaryRef::paragraph), field("line", &BoundaryRef::line)};
};

/// One argument of a CALL, with the rule that settled its direction.
struct CallArg {
  Text name, passing_mode, direction, provenance;

  Dict to_dict() const { return map_of(*this); }

  static constexpr auto fields =
      Fields{field("name", &CallArg::name), field("passing_mode", &CallArg::passing_mode),
             field("direction", &CallArg::direction), field("provenance", &CallArg::provenance)};
};

struct Boundary {
  Ref<BoundaryRef> ref;
  Text direction;  ///< "IN", "OUT", "BIDIRECTIONAL", "STATUS_ONLY", or for a CALL the empty text.
  List<Text> record_names;
  OptText status_field;
  List<Text> handlers;
  List<CallArg> call_args;
  List<Text> unresolved;

  /// The reference's fields come first, at the top level.
  Dict to_dict() const;

  using Self = Boundary;
  static constexpr auto fields = Fields{field("ref", &Self::ref),
                                        field("direction", &Self::direction),
                                        field("record_names", &Self::record_names).defaulted(),
                                        field("status_field", &Self::status_field).defaulted(),
                                        field("handlers", &Self::handlers).defaulted(),
                                        field("call_args", &Self::call_args).defaulted(),
                                        field("unresolved", &Self::unresolved).defaulted()};
};

struct BoundaryReport {
  Any program_name;
  List<Boundary> boundaries;
  /// What the layout index could not see, then what the census could not settle, in walk order.
  List<Text> unresolved;

  Dict to_dict() const;

  static constexpr auto fields =
      Fields{field("program_name", &BoundaryReport::program_name).typed("str | None"),
             field("boundaries", &BoundaryReport::boundaries).defaulted(),
             field("unresolved", &BoundaryReport::unresolved).defaulted()};
};

void bind_census_records(nb::module_& module);

}  // namespace fernwick

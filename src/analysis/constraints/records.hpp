#pragma once

#include "support/bind.hpp"

// What test data must satisfy to take each arm of a decision, for the fields that boundaries feed.
namespace fernwick {

/// One conjunct: `field` satisfies `op` against `values`.
struct FieldConstraint {
  Any resolved;  ///< The `ResolvedField` of the layout index; Python calls it `field`.
  Text op;     ///< "eq", "ne", "lt", "le", "gt", "ge", "in_set", "not_in_set", a class test or "figurative".
  Any values;  ///< A tuple of texts.
  Text origin;
  bool negated = false;  ///< For class tests and figurative constants, which have no opposite operator.

  Dict to_dict() const;

  using Self = FieldConstraint;
  static constexpr auto fields =
      Fields{field("field", &Self::resolved).typed("fernwick.generators.data.program_layout.ResolvedField"),
             field("op", &Self::op), field("values", &Self::values).typed("tuple[str, ...]"),
             field("origin", &Self::origin), field("negated", &Self::negated).defaulted()};
};

/// A loop that ends when a READ reaches the end of its file: the number of records is the scenario's knob.
struct SequenceConstraint {
  Any boundary;  ///< The READ's `BoundaryRef`.
  Any length;    ///< Left to the scenario: always None here.
  Text origin;

  Dict to_dict() const;

  using Self = SequenceConstraint;
  static constexpr auto fields =
      Fields{field("boundary", &Self::boundary).typed("fernwick.analysis.edge_census.BoundaryRef"),
             field("length", &Self::length).typed("int | None"), field("origin", &Self::origin)};
};

/// The arms of one IF, EVALUATE or SEARCH, each a conjunction of constraints.
struct BranchConstraints {
  Text branch_id;
  OptText parent_proc;
  std::optional<std::int64_t> line, column;
  Dict arms;
  List<Text> unsupported;

  Dict to_dict() const;

  using Self = BranchConstraints;
  static constexpr auto fields =
      Fields{field("branch_id", &Self::branch_id),
             field("parent_proc", &Self::parent_proc),
             field("line", &Self::line),
             field("column", &Self::column).defaulted(),
             field("arms", &Self::arms).typed("dict[str, list[FieldConstraint]]").defaulted(),
             field("unsupported", &Self::unsupported).defaulted()};
};

struct ConstraintReport {
  List<BranchConstraints> branches;
  List<SequenceConstraint> sequence_constraints;
  List<Text> unsupported;  ///< Of the PERFORM UNTIL loops, which have no branch of their own.

  Dict to_dict() const;

  using Self = ConstraintReport;
  static constexpr auto fields =
      Fields{field("branches", &Self::branches).defaulted(),
             field("sequence_constraints", &Self::sequence_constraints).defaulted(),
             field("unsupported", &Self::unsupported).defaulted()};
};

void bind_constraint_records(nb::module_& module);

}  // namespace fernwick

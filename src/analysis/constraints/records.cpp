/*
 * Turns the records of a constraint report into plain Python dicts and lists, and registers the
 * records as Python classes. Conversion runs from the top down: the report converts its branches
 * and sequence constraints, and a branch converts the constraints of its arms, through the to_dict
 * of each.
 */
#include "analysis/constraints/records.hpp"

namespace fernwick {

namespace {

// Works for any list whose records have a to_dict, and keeps their order.
List<Any> maps_of(const auto& records) {
  List<Any> maps;
  for (const auto& record : records) maps.append(record->to_dict());
  return maps;
}

}  // namespace

Dict FieldConstraint::to_dict() const {
  // The resolved field is reduced to its qualified name, and the tuple of values becomes a list.
  const Any spec = nb::getattr(resolved.get(), "spec");
  return {{"field"_t, nb::object(nb::getattr(spec.get(), "qualified_name"))},
          {"op"_t, op},
          {"values"_t, nb::list(values.get())},
          {"origin"_t, origin},
          {"negated"_t, nb::bool_(negated)}};
}

Dict SequenceConstraint::to_dict() const {
  return {{"boundary"_t, Dict{{"category"_t, nb::object(nb::getattr(boundary.get(), "category"))},
                              {"key"_t, nb::object(nb::getattr(boundary.get(), "key"))}}},
          {"length"_t, length},
          {"origin"_t, origin}};
}

Dict BranchConstraints::to_dict() const {
  Dict shown_arms;
  for (const auto& [arm, constraints] : arms.entries()) {
    List<Any> maps;
    // The arms are an untyped Dict, so to_dict is looked up as a Python attribute. Constraints
    // that a Python extractor stored are therefore converted too, if they have that method. An arm
    // with an empty list is still shown.
    for (nb::handle constraint : nb::iter(constraints.get()))
      maps.append(nb::object(nb::getattr(constraint, "to_dict")()));
    shown_arms.set(arm, maps);
  }
  return {{"branch_id"_t, branch_id}, {"parent_proc"_t, parent_proc},
          {"line"_t, line},           {"column"_t, column},
          {"arms"_t, shown_arms},     {"unsupported"_t, List<Text>::of(unsupported)}};
}

Dict ConstraintReport::to_dict() const {
  return {{"branches"_t, maps_of(branches)},
          {"sequence_constraints"_t, maps_of(sequence_constraints)},
          {"unsupported"_t, List<Text>::of(unsupported)}};
}

void bind_constraint_records(nb::module_& module) {
  // Both kinds of constraint are frozen, so Python code cannot alter them once made. Branches and
  // the report are bound without that mark, as a Python extractor receives the report and adds to
  // it.
  bind_record<FieldConstraint>(module, "FieldConstraint",
                               "One conjunct of an arm: the field satisfies `op` against `values`.",
                               Mutability::Frozen);
  bind_record<SequenceConstraint>(module, "SequenceConstraint",
                                  "A loop that runs until a READ reaches the end of its file.",
                                  Mutability::Frozen);
  bind_record<BranchConstraints>(
      module, "BranchConstraints",
      "The arms of one IF, EVALUATE or SEARCH, and what of it cannot be modelled.");
  bind_record<ConstraintReport>(module, "ConstraintReport", "The constraints of one program's decisions.");
}

}  // namespace fernwick

/*
 * Turns the records of the census into plain maps and binds them to Python. A report's map
 * contains the maps of its boundaries, and theirs contain the maps of their CALL arguments.
 */
#include "analysis/edge_census/records.hpp"

namespace fernwick {

// The reference is flattened into the top level, so there is no "ref" key. The text lists are
// copied, and a change to the map does not reach the record.
Dict Boundary::to_dict() const {
  List<Any> arguments;
  for (const auto& argument : call_args) arguments.append(argument->to_dict());
  return {{"category"_t, ref->category},    {"key"_t, ref->key},
          {"paragraph"_t, ref->paragraph},  {"line"_t, ref->line},
          {"direction"_t, direction},       {"record_names"_t, List<Text>::of(record_names)},
          {"status_field"_t, status_field}, {"handlers"_t, List<Text>::of(handlers)},
          {"call_args"_t, arguments},       {"unresolved"_t, List<Text>::of(unresolved)}};
}

// Boundaries keep the order of the report, which is the order of the walk.
Dict BoundaryReport::to_dict() const {
  List<Any> maps;
  for (const auto& boundary : boundaries) maps.append(boundary->to_dict());
  return {
      {"program_name"_t, program_name}, {"boundaries"_t, maps}, {"unresolved"_t, List<Text>::of(unresolved)}};
}

// Only the reference is bound as frozen.
void bind_census_records(nb::module_& module) {
  bind_record<BoundaryRef>(module, "BoundaryRef",
                           "What a boundary is, what tells it apart from the others of its category, and "
                           "where it stands.",
                           Mutability::Frozen);
  bind_record<CallArg>(module, "CallArg",
                       "One argument of a CALL, with the rule that settled its direction.");
  bind_record<Boundary>(module, "Boundary",
                        "One place where the program touches the outside, with the data it moves.");
  bind_record<BoundaryReport>(module, "BoundaryReport", "Every boundary of one program, in walk order.");
}

}  // namespace fernwick

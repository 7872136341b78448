/*
 * Works out the derived figures of a redundancy report, turns the report into Python dicts and
 * lists, and registers the record types. The ratios and the statement total are computed from the
 * lists at each call, so they follow later changes to those lists. The totals they are divided by
 * are plain fields, which whoever fills the report has to set.
 */
#include "analysis/redundancy/records.hpp"

#include "support/guard.hpp"

namespace fernwick {
namespace {

double ratio(std::size_t part, std::int64_t whole) {
  // A program with nothing to count gives 0.0 instead of dividing by zero. Both sides become
  // doubles first, since 3 of 12 would be 0 in whole numbers and not 0.25.
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

/// Python's `round(value, 4)`: to the nearest ten-thousandth of the double's exact value, ties to even.
nb::object rounded(double value) { return library<"builtins", "round">()(value, 4); }

// The items are held as `Any`, so the conversion goes through each one's Python `to_dict`,
// whatever its type; their order is kept.
List<Any> maps_of(const ListReader<Any>& items) {
  List<Any> maps;
  for (const Any& item : items) maps.append(call_method(item.get(), "to_dict"_t));
  return maps;
}

}  // namespace

double RedundancyReport::dead_ratio() const { return ratio(dead_items.size(), total_procedures); }

double RedundancyReport::unused_ratio() const { return ratio(unused_items.size(), total_variables); }

// Every member counts, so this is the size of all the copies and not what merging them would save:
// a group of 2 members with 5 statements and one of 3 members with 4 give 10 + 12 = 22. A
// paragraph that is in two groups counts in both.
std::int64_t RedundancyReport::cloned_statement_count() const {
  std::int64_t total = 0;
  for (const Ref<CloneGroup>& group : clone_groups)
    total += group->statement_count * static_cast<std::int64_t>(group->members.size());
  return total;
}

Dict RedundancyReport::to_dict() const {
  const DepthGuard guard;  // An item may hold the report itself.
  List<Dict> groups;
  for (const Ref<CloneGroup>& group : clone_groups) groups.append(group->to_dict());
  const auto count = [](const ListReader<Any>& items) { return static_cast<std::int64_t>(items.size()); };
  // Only the summary rounds its ratios: 1 dead procedure of 3 appears here as 0.3333, while the
  // `dead_ratio` property keeps the full double.
  const Dict summary{{"total_procedures"_t, total_procedures},
                     {"dead_procedure_count"_t, count(dead_items)},
                     {"dead_ratio"_t, rounded(dead_ratio())},
                     {"total_variables"_t, total_variables},
                     {"unused_variable_count"_t, count(unused_items)},
                     {"unused_ratio"_t, rounded(unused_ratio())},
                     {"clone_group_count"_t, static_cast<std::int64_t>(clone_groups.size())},
                     {"cloned_statement_count"_t, cloned_statement_count()}};
  return {{"program_name"_t, program_name},
          {"dead_code"_t, maps_of(dead_items)},
          {"unused_variables"_t, maps_of(unused_items)},
          {"clone_groups"_t, groups},
          {"summary"_t, summary}};
}

void bind_redundancy_records(nb::module_& module) {
  // Bound from the inside out: a group's fields name `CloneMember` and the report's name
  // `CloneGroup`, so each type is registered before the one that holds it.
  bind_record<CloneMember>(module, "CloneMember", "A paragraph that takes part in a clone group.");
  bind_record<CloneGroup>(module, "CloneGroup", "Paragraphs that share one structural fingerprint.");
  using Report = RedundancyReport;
  // The three figures below are read-only properties, computed anew at each read; they change only
  // through the fields they are drawn from.
  bind_record<Report>(module, "RedundancyReport",
                      "The procedures that never run, the data items that nothing names and the paragraphs "
                      "that copy one another.")
      .def_prop_ro("dead_ratio", &Report::dead_ratio, "The dead procedures as a share of all procedures.")
      .def_prop_ro("unused_ratio", &Report::unused_ratio, "The unused items as a share of all data items.")
      .def_prop_ro("cloned_statement_count", &Report::cloned_statement_count,
                   "The statements of every member of every clone group.");
}

}  // namespace fernwick

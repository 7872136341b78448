/*
 * Fills in the clauses of a file description, renders them as a map and binds the class to Python.
 * The setters take all parts of a clause at once and choose between a count and a range. to_dict
 * then gathers those flat fields into one nested map per clause and leaves out clauses that were
 * not given.
 */
#include "models/program/file_description.hpp"

#include "support/bind.hpp"
#include "support/guard.hpp"

namespace fernwick {

// The test is whether the bounds are present, not whether they are nonzero, so 0 to 800 is a
// range. Given 5, 10 and 20, the range 10 to 20 is stored and the 5 is not. With a single bound,
// the count is stored and the bound is dropped.
void CobolFileDescription::set_block_contains(Count count, Count min, Count max, OptText unit) {
  if (min && max) {
    block_contains_min = min;
    block_contains_max = max;
  } else {
    block_contains = count;
  }
  block_contains_unit = std::move(unit);
}

// Chooses between range and count as set_block_contains does. The depending_on name is stored in
// either case.
void CobolFileDescription::set_record_contains(Count count, Count min, Count max, OptText depending_on) {
  if (min && max) {
    record_contains_min = min;
    record_contains_max = max;
  } else {
    record_contains = count;
  }
  record_varying_depending_on = std::move(depending_on);
}

// Replaces all four amounts together, so one left out of the call becomes None even if it was set
// before.
void CobolFileDescription::set_linage(Any value, Any footing, Any top, Any bottom) {
  linage_value = std::move(value);
  linage_footing = std::move(footing);
  linage_top = std::move(top);
  linage_bottom = std::move(bottom);
}

// Replaces all three names, so leaving out an optional one clears it.
void CobolFileDescription::set_code_set(OptText name, OptText for_alphanumeric, OptText for_national) {
  code_set = std::move(name);
  code_set_for_alphanumeric = std::move(for_alphanumeric);
  code_set_for_national = std::move(for_national);
}

Dict CobolFileDescription::to_dict() const {
  // The map has a location entry, so a description without a location raises AttributeError before
  // any record is rendered.
  if (!location) throw_error(PyExc_AttributeError, "a file description without a location has no map");
  const DepthGuard guard;  // A record may hold the file description itself.
  List<Any> details;
  // Called by name on the Python object, so each record's own to_dict decides how it looks.
  for (const Any& record : data_records) details.append(call_method(record.get(), "to_dict"_t));

  // "data_records" is the number of records; the records themselves are under
  // "data_record_details".
  Dict map{{"node_type"_t, node_type},         {"file_name"_t, file_name},
           {"record_type"_t, record_type},     {"data_records"_t, details.size()},
           {"data_record_details"_t, details}, {"location"_t, location.plain()},
           {"metadata"_t, shown_metadata()}};
  // Goes by Python truth, so None, an empty text, an empty list and false all leave the key out.
  // is_external and is_global therefore appear only as true.
  const auto add_unless_empty = [&](const Text& key, const Any& value) {
    if (truthy(value.get())) map.set(key, value);
  };

  // A count comes before a range when both are held. The test is for presence, so a count of 0 is
  // still written.
  if (block_contains) {
    map.set("block_contains"_t, Dict{{"count"_t, block_contains}, {"unit"_t, block_contains_unit}});
  } else if (block_contains_min) {
    // The setter stores both bounds or neither, so a present minimum stands for the pair.
    map.set(
        "block_contains"_t,
        Dict{{"min"_t, block_contains_min}, {"max"_t, block_contains_max}, {"unit"_t, block_contains_unit}});
  }
  if (record_contains) {
    // A count is written alone; the unit belongs to BLOCK CONTAINS and depending_on to the range
    // form.
    map.set("record_contains"_t, Dict{{"count"_t, record_contains}});
  } else if (record_contains_min) {
    map.set("record_contains"_t, Dict{{"min"_t, record_contains_min},
                                      {"max"_t, record_contains_max},
                                      {"depending_on"_t, record_varying_depending_on}});
  }
  add_unless_empty("label_records"_t, label_records);
  add_unless_empty("value_of"_t, value_of);
  add_unless_empty("data_record_names"_t, data_record_names);
  // Tests for None instead of truth, so a LINAGE value of 0 is still shown. The other three
  // amounts appear only along with the value, as None where they were not given.
  if (!linage_value.is_none()) {
    map.set("linage"_t, Dict{{"value"_t, linage_value},
                             {"footing"_t, linage_footing},
                             {"top"_t, linage_top},
                             {"bottom"_t, linage_bottom}});
  }
  if (!code_set.empty()) {
    map.set("code_set"_t, Dict{{"name"_t, code_set},
                               {"for_alphanumeric"_t, code_set_for_alphanumeric},
                               {"for_national"_t, code_set_for_national}});
  }
  add_unless_empty("recording_mode"_t, recording_mode);
  add_unless_empty("is_external"_t, is_external);
  add_unless_empty("is_global"_t, is_global);
  add_unless_empty("report_names"_t, report_names);
  return map;
}

void bind_file_description(nb::module_& module) {
  using File = CobolFileDescription;
  const nb::none none;
  // set_external and set_global default to true, so a bare call turns the clause on and passing
  // false turns it off.
  bind_class<File, ASTNode>(module, "CobolFileDescription", "An FD or SD entry of the FILE SECTION.")
      .def(Init<OptText, Location, OptText>(), "file_name"_a, "location"_a, "record_type"_a = "FD")
      .def("set_block_contains", &File::set_block_contains, "count"_a = none, "min_count"_a = none,
           "max_count"_a = none, "unit"_a = none,
           "BLOCK CONTAINS: a range when both bounds are given, otherwise the count.")
      .def("set_record_contains", &File::set_record_contains, "count"_a = none, "min_count"_a = none,
           "max_count"_a = none, "depending_on"_a = none,
           "RECORD CONTAINS: a range when both bounds are given, otherwise the count.")
      .def("set_label_records", field_setter(&File::label_records), "value"_a, "LABEL RECORDS.")
      .def("set_linage", &File::set_linage, "value"_a, "footing"_a = none, "top"_a = none, "bottom"_a = none,
           "LINAGE, all four amounts.")
      .def("set_code_set", &File::set_code_set, "code_set"_a, "for_alphanumeric"_a = none,
           "for_national"_a = none, "CODE-SET.")
      .def("set_recording_mode", &File::set_recording_mode, "mode"_a, "RECORDING MODE, upper-cased.")
      .def("set_external", field_setter(&File::is_external), "is_external"_a = true, "EXTERNAL.")
      .def("set_global", field_setter(&File::is_global), "is_global"_a = true, "GLOBAL.");
}

}  // namespace fernwick

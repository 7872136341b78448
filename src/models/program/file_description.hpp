/*
 * Holds the clauses of one file entry as flat fields, with absent clauses left empty. Clauses with
 * several parts have setters that store the parts together, and to_dict reads the fields back into
 * nested maps. The records are referred to in data_records but belong to the tree elsewhere, so a
 * walk over this node's children does not reach them through that list.
 */
#pragma once

#include "models/node_core/node.hpp"

namespace fernwick {

/// An FD or SD entry. Its records are children of the FILE section, not of this node.
class CobolFileDescription : public ASTNode {
 public:
  using Count = std::optional<std::int64_t>;

  CobolFileDescription(OptText file, Location at, OptText kind)
      : ASTNode("FileDescription"_t, std::move(at)),
        file_name(std::move(file)),
        record_type(std::move(kind)) {}

  OptText file_name, record_type;
  // Objects of any kind, but to_dict calls each one's own to_dict, so each must have that method.
  List<Any> data_records;
  // Either the single count or both bounds, as set_block_contains chooses.
  Count block_contains, block_contains_min, block_contains_max;
  OptText block_contains_unit;
  Count record_contains, record_contains_min, record_contains_max;
  OptText record_varying_depending_on, label_records;
  List<Any> value_of;
  List<Text> data_record_names;
  Any linage_value, linage_footing, linage_top, linage_bottom;  ///< An integer or a data name.
  // The two further names are shown by to_dict only when code_set itself is not empty.
  OptText code_set, code_set_for_alphanumeric, code_set_for_national, recording_mode;
  bool is_external = false, is_global = false;
  List<Text> report_names;

  void set_block_contains(Count count, Count min, Count max, OptText unit);
  void set_record_contains(Count count, Count min, Count max, OptText depending_on);
  void set_linage(Any value, Any footing, Any top, Any bottom);
  void set_code_set(OptText name, OptText for_alphanumeric, OptText for_national);
  void set_recording_mode(const Text& mode) { recording_mode = mode.upper(); }
  // Raises AttributeError when the node has no location.
  Dict to_dict() const override;

  using Self = CobolFileDescription;
  // Pairs every data member above with its name, in the order of declaration. Nothing ties the two
  // lists together, so a new member needs an entry added here by hand.
  static constexpr auto fields =
      Fields{field("file_name", &Self::file_name),
             field("record_type", &Self::record_type),
             field("data_records", &Self::data_records),
             field("block_contains", &Self::block_contains),
             field("block_contains_min", &Self::block_contains_min),
             field("block_contains_max", &Self::block_contains_max),
             field("block_contains_unit", &Self::block_contains_unit),
             field("record_contains", &Self::record_contains),
             field("record_contains_min", &Self::record_contains_min),
             field("record_contains_max", &Self::record_contains_max),
             field("record_varying_depending_on", &Self::record_varying_depending_on),
             field("label_records", &Self::label_records),
             field("value_of", &Self::value_of),
             field("data_record_names", &Self::data_record_names),
             field("linage_value", &Self::linage_value),
             field("linage_footing", &Self::linage_footing),
             field("linage_top", &Self::linage_top),
             field("linage_bottom", &Self::linage_bottom),
             field("code_set", &Self::code_set),
             field("code_set_for_alphanumeric", &Self::code_set_for_alphanumeric),
             field("code_set_for_national", &Self::code_set_for_national),
             field("recording_mode", &Self::recording_mode),
             field("is_external", &Self::is_external),
             field("is_global", &Self::is_global),
             field("report_names", &Self::report_names)};
};

void bind_file_description(nb::module_& module);

}  // namespace fernwick

#pragma once

#include "models/node_core/node.hpp"

namespace fernwick {

struct PictureClause {
  Text pattern;

  static constexpr auto fields = Fields{field("pattern", &PictureClause::pattern)};
};

/// An entry of the DATA DIVISION. Its children are the items and condition names below it. A level-66
/// entry has the node type "RenamesItem", and stands beside the records of its section.
class CobolDataItem : public ASTNode {
 public:
  CobolDataItem(OptText item_name, int item_level, Location at)
      : ASTNode(item_level == 66 ? "RenamesItem"_t : "DataItem"_t, std::move(at)),
        name(std::move(item_name)),
        level(item_level) {}

  OptText name;  ///< "FILLER" when the entry has none.
  int level;
  OptText picture;
  OptText usage = "DISPLAY"_t;  ///< Upper-cased; an item that states none has its group's.
  OptText value_clause;         ///< As written, quotes included.
  List<Text> condition_values;  ///< Of a level 88, without quotes. A range is one value: "1 THRU 9".
  std::optional<std::int64_t> occurs, occurs_min;
  OptText depending_on;
  List<Text> indexed_by;
  OptText redefines, renames, renames_thru;
  bool is_external = false, is_global = false;

  /// Every item below this one, in source order.
  List<CobolDataItem> get_all_children() const;
  Dict to_dict() const override;

  using Self = CobolDataItem;
  static constexpr auto fields = Fields{field("name", &Self::name),
                                        field("level", &Self::level),
                                        field("picture", &Self::picture),
                                        field("usage", &Self::usage),
                                        field("value_clause", &Self::value_clause),
                                        field("condition_values", &Self::condition_values).omit_empty(),
                                        field("occurs", &Self::occurs).omit_empty(),
                                        field("occurs_min", &Self::occurs_min).omit_empty(),
                                        field("depending_on", &Self::depending_on).omit_empty(),
                                        field("indexed_by", &Self::indexed_by).omit_empty(),
                                        field("redefines", &Self::redefines).omit_empty(),
                                        field("renames", &Self::renames).omit_empty(),
                                        field("renames_thru", &Self::renames_thru).omit_empty(),
                                        field("is_external", &Self::is_external).omit_empty(),
                                        field("is_global", &Self::is_global).omit_empty()};
};

}  // namespace fernwick

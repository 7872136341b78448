/*
 * Gives data items their search and map form, and binds them to Python as a module of their own.
 * An item stores its picture as bare text, and a `PictureClause` exists just for Python, made from
 * that text on reading and reduced to it on writing.
 */
#include "models/data_items.hpp"

#include "models/node_core/walk.hpp"
#include "support/bind.hpp"

namespace fernwick {

List<CobolDataItem> CobolDataItem::get_all_children() const {
  List<CobolDataItem> items;
  if (children.empty()) return items;
  // The walk starts at this item, hence the test against `this`. A node of another type is
  // skipped, but the walk still goes on to what lies below it.
  for (const Ref<ASTNode>& node : depth_first(*this)) {
    if (const auto item = ref_if<CobolDataItem>(node); item && item.get() != this) items.append(item);
  }
  return items;
}

Dict CobolDataItem::to_dict() const {
  Dict map{{"node_type"_t, node_type}};
  add_fields(map, this, schema());
  map.set("children"_t, plain(children));
  map.set("location"_t, location.plain());
  map.set("metadata"_t, shown_metadata());
  return map;
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_models_data_items, module) {
  module.doc() = "The entries of the DATA DIVISION.";
  // The base class `ASTNode` must be registered before a class that derives from it is bound.
  import_modules({"fernwick.models.node_core"});

  bind_record<PictureClause>(module, "PictureClause", "The character string of a PICTURE clause.",
                             Mutability::Frozen);

  auto item = bind_class<CobolDataItem, ASTNode>(
      module, "CobolDataItem", "A data item or a condition name, with those below it as children.");
  // Reports hold data items, and must travel between processes.
  allow_detached_copies(item, [](void* place) { construct<CobolDataItem>(place, OptText(), 1, Location()); });
  item.def(Init<OptText, int, Location>(), "name"_a, "level"_a, "location"_a)
      .def_prop_rw(
          "picture_clause",
          [](const CobolDataItem& self) -> OptRef<PictureClause> {
            // A new record each time, so a change to it could not reach the item.
            return self.picture.is_none() ? nullptr : make<PictureClause>({self.picture});
          },
          [](CobolDataItem& self, const Any& clause) {
            self.picture = text_or_none(attribute_of(clause, "pattern"_t));
          },
          "The PICTURE clause, or None.")
      .def("get_all_children", &CobolDataItem::get_all_children,
           "Every item below this one, in source order.");
}

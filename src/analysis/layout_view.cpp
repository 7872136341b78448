/*
 * Asks the caller's Python layout index about data names, remembers the path found for a spelling,
 * and picks the names out of a resolved field.
 */
#include "analysis/layout_view.hpp"

namespace fernwick {

const std::vector<std::string>& LayoutView::path_of(const Text& name) const {
  std::string key(name.view());
  // Keyed by the spelling as given, so two spellings of one name are resolved separately.
  if (const auto found = paths_.find(key); found != paths_.end()) return found->second;
  std::vector<std::string> path;
  if (const Any field = resolve(name); !field.is_none()) {
    for (nb::handle part : nb::iter(nb::object(nb::getattr(nb::getattr(field.get(), "spec"), "path"))))
      path.push_back(std::string(str_of(nb::borrow(part)).view()));
  } else {
    path.push_back(std::string(name.upper().view()));
  }
  // The reference stays valid as names are added: an unordered_map does not move its values.
  return paths_.emplace(std::move(key), std::move(path)).first->second;
}

Any LayoutView::resolve_item(const Text& name) const {
  if (!nb::hasattr(index_.get(), "resolve_item")) return {};
  return call("resolve_item"_t, name);
}

FieldNames FieldNames::of(const Any& resolved) {
  const Any spec = attribute_of(resolved, "spec"_t);
  return {str_of(attribute_of(attribute_of(resolved, "record"_t), "name"_t)),
          str_of(attribute_of(spec, "name"_t)), str_of(attribute_of(spec, "qualified_name"_t))};
}

}  // namespace fernwick

#pragma once

#include <unordered_set>

#include "analysis/constraints/records.hpp"
#include "analysis/layout_view.hpp"

namespace fernwick {

/// The upper-cased record and argument names that an inbound or two-way boundary feeds.
class FedNames {
 public:
  void add(std::string_view name) { names_.insert(ascii_upper(name)); }
  bool contains(const Text& name) const { return names_.contains(std::string(name.upper().view())); }
  /// As a Python set, for an extractor that a subclass has replaced.
  nb::object python() const;

  /// From any iterable of texts.
  static FedNames of(const Any& names);

 private:
  std::unordered_set<std::string> names_;
};

/// Where the constraints of one arm go, and where its reasons go when there are none.
struct ArmContext {
  const LayoutView& index;
  const FedNames& fed_names;
  Text origin;
  List<Text>& unsupported;

  /// The origin, then `parts`.
  void reason(const auto&... parts) const { unsupported.append(Text(concat(origin.view(), parts...))); }
};

using Conjunct = Ref<FieldConstraint>;
using Variant = std::vector<Conjunct>;

/// A field that the record of a boundary, or an inbound CALL argument, feeds.
bool is_boundary_fed(const Any& resolved, const FedNames& fed_names);

Conjunct build_relational_constraint(const Text& left, std::string_view op, const Text& right,
                                     const ArmContext& context);
Conjunct extract_condition_name_value(const Text& name, bool negate, const ArmContext& context);
/// A condition that is only text: a SEARCH WHEN, or a condition under EVALUATE TRUE.
Conjunct parse_relational_text(const Text& text, const ArmContext& context);

/// The condition in disjunctive form: alternatives, each a conjunction that takes the arm. Empty when
/// nothing can be modelled, and also, with a reason, when the alternatives would be too many.
std::vector<Variant> extract_variants(const Any& condition, bool negate, const ArmContext& context);

/// Stores the alternatives under `base`, or under `base#1`, `base#2` and so on when there are several.
void register_variants(Dict& arms, std::string_view base, const std::vector<Variant>& variants);

/// Every operand text of a condition, in order, literals included.
std::vector<Text> condition_field_names(const Any& condition);

List<Any> list_of(const Variant& variant);

}  // namespace fernwick

#pragma once

#include <unordered_set>

#include "analysis/constraints/records.hpp"
#include "analysis/layout_view.hpp"
#include "models/statements/relations.hpp"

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

/// Why a decision, or one of its arms, is not modelled. Each kind has its own wording.
enum class Reason : std::uint8_t {
  ClassTestWithoutOperand,
  UnresolvableOperand,
  NotBoundaryFed,
  UnsupportedClass,
  NotPlainValue,
  UnparseableCondition,
  NoCondition,
  UnsupportedLogic,
  UnsupportedNode,
  NoLeftOperand,
  TwoResolvedFields,
  UnresolvableComparison,
  NoOperandForField,
  FigurativeRelation,
  ConditionNameWithoutOperand,
  NotAConditionName,
  SearchWhenWithoutText,
  SearchWhenUnparseable,
  TooManyAlternatives,
  NoSelectors,
  MalformedSelector,
  TrueSelectorType,
  CompoundWhen,
  ComputedSubject,
  UnresolvableSubject,
  UnrecognizedSelector,
  NoSubject,
  PriorWhenUnsupported,
  NeverTaken,
  NoDecomposition,
  UnrecognizedLoop,
  WhenTextUnparseable,
  UnknownResponse,
  CicsValue,
};

/// Whether a reason says only that the decision reads no field that a boundary feeds, or that the
/// layout does not know: no gap in what is modelled, but a decision out of scope.
constexpr bool is_out_of_scope(Reason reason) {
  return reason == Reason::NotBoundaryFed || reason == Reason::UnresolvableOperand ||
         reason == Reason::UnresolvableComparison;
}

/// The text of a reason: what comes before its details, and after them.
struct ReasonWording {
  std::string_view before, after;
};
ReasonWording wording_of(Reason reason);

/// The reasons of one decision, as the report lists them, with their kinds.
struct Reasons {
  List<Text> texts;
  std::vector<Reason> kinds;

  /// The origin (such as "IF@12"), the kind's wording, and the details in its midst.
  static Text text_of(std::string_view origin, Reason reason, const auto&... details) {
    const ReasonWording wording = wording_of(reason);
    return Text(concat(origin, wording.before, details..., wording.after));
  }
  void add(std::string_view origin, Reason reason, const auto&... details) {
    texts.append(text_of(origin, reason, details...));
    kinds.push_back(reason);
  }
  bool empty() const { return kinds.empty(); }
};

/// Where the constraints of one arm go, and where its reasons go when there are none.
struct ArmContext {
  const LayoutView& index;
  const FedNames& fed_names;
  Text origin;
  Reasons& unsupported;

  void reason(Reason reason, const auto&... details) const {
    unsupported.add(origin.view(), reason, details...);
  }
};

using Conjunct = Ref<FieldConstraint>;
using Variant = std::vector<Conjunct>;

/// A field that the record of a boundary, or an inbound CALL argument, feeds.
bool is_boundary_fed(const Any& resolved, const FedNames& fed_names);

Conjunct build_relational_constraint(const Text& left, Relation op, const Text& right,
                                     const ArmContext& context);
/// The field compared with an operand that is no field: a literal, a number, a figurative constant or a
/// CICS response. Anything else leaves the arm unmodelled, with the reason.
Conjunct compare_with_value(const Any& field, Relation op, const Text& operand, const ArmContext& context);
Conjunct extract_condition_name_value(const Text& name, bool negate, const ArmContext& context);
/// Where a condition that is only text comes from.
enum class TextualCondition : std::uint8_t { SearchWhen, EvaluateWhen };
/// A condition that is only text: a SEARCH WHEN, or a condition under EVALUATE TRUE.
Conjunct parse_relational_text(const Text& text, const ArmContext& context, bool negate = false,
                               TextualCondition source = TextualCondition::SearchWhen);

/// The condition in disjunctive form: alternatives, each a conjunction that takes the arm. Empty when
/// nothing can be modelled, and also, with a reason, when the alternatives would be too many.
std::vector<Variant> extract_variants(const Any& condition, bool negate, const ArmContext& context);

std::size_t conjuncts_in(const std::vector<Variant>& variants);
/// Whether so many alternatives, with so many conjuncts among them, may be spelt out.
bool within_bounds(std::size_t variants, std::size_t conjuncts);
/// Every alternative of `left` joined with every one of `right`; none when the result would be too large.
std::optional<std::vector<Variant>> bounded_conjunction(const std::vector<Variant>& left,
                                                        const std::vector<Variant>& right);

/// Stores the alternatives under `base`, or under `base#1`, `base#2` and so on when there are several.
void register_variants(Dict& arms, std::string_view base, const std::vector<Variant>& variants);

List<Any> list_of(const Variant& variant);

}  // namespace fernwick

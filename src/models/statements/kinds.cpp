#include "models/statements/kinds.hpp"

#include "models/statements/control.hpp"
#include "models/statements/misc.hpp"

namespace fernwick {
namespace {

template <class Kind>
struct Spelling {
  std::string_view text;
  Kind kind;
};

/// The member of a closed set that a text spells exactly, or `fallback`.
template <class Kind, std::size_t size>
Kind kind_of(std::string_view text, const Spelling<Kind> (&spellings)[size], Kind fallback) {
  for (const auto& spelling : spellings) {
    if (spelling.text == text) return spelling.kind;
  }
  return fallback;
}

}  // namespace

ExitKind exit_kind(const ASTNode& exit) {
  using enum ExitKind;
  static constexpr Spelling<ExitKind> kinds[] = {
      {"PROGRAM", Program},     {"METHOD", Method},   {"FUNCTION", Function},         {"SECTION", Section},
      {"PARAGRAPH", Paragraph}, {"PERFORM", Perform}, {"PERFORM CYCLE", PerformCycle}};
  const auto* node = as<ExitStatement>(exit);
  return node ? kind_of(node->exit_type.view(), kinds, Plain) : Plain;
}

PerformKind perform_kind(const OptText& perform_type) {
  using enum PerformKind;
  static constexpr Spelling<PerformKind> kinds[] = {
      {"SIMPLE", Simple}, {"TIMES", Times}, {"UNTIL", Until}, {"VARYING", Varying}};
  return kind_of(perform_type.view(), kinds, Other);
}

SelectorKind selector_kind(const Any& type) {
  using enum SelectorKind;
  static constexpr Spelling<SelectorKind> kinds[] = {{"Literal", Literal},
                                                     {"Identifier", Identifier},
                                                     {"Range", Range},
                                                     {"Condition", Condition},
                                                     {"Any", SelectorKind::Any}};
  return Text::accepts(type.get()) ? kind_of(Text::view_of(type.get()), kinds, Other) : Other;
}

Ending ending_of(nb::handle statement) {
  if (as<GobackStatement>(statement)) return Ending::Goback;
  if (const auto* stop = as<StopStatement>(statement))
    return stop->stop_type == "RUN" ? Ending::StopRun : Ending::None;
  const auto* exit = as<ExitStatement>(statement);
  return exit && exit_kind(*exit) == ExitKind::Program ? Ending::ExitProgram : Ending::None;
}

ProcedureKind procedure_kind(const OptText& proc_type) {
  using enum ProcedureKind;
  static constexpr Spelling<ProcedureKind> kinds[] = {{"PARAGRAPH", Paragraph}, {"SECTION", Section}};
  return kind_of(proc_type.view(), kinds, ProcedureKind::Any);
}

bool is_declarative(const ASTNode& procedure) {
  return truthy(procedure.metadata.get("is_declarative"_t).get());
}

Location own_location(const ASTNode& node) { return Location::adopt(node.location.to_python()); }

}  // namespace fernwick

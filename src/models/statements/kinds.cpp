#include "models/statements/kinds.hpp"

#include "models/statements/control.hpp"
#include "models/statements/exec.hpp"
#include "models/statements/misc.hpp"

namespace fernwick {
namespace {

/// The member of a closed set that a text spells exactly, by its place among the words; else `other`.
template <class Kind>
Kind kind_of(std::string_view text, std::span<const std::string_view> words, Kind other) {
  const auto found = std::ranges::find(words, text);
  return found == words.end() ? other : static_cast<Kind>(found - words.begin());
}

}  // namespace

ExitKind exit_kind(const ASTNode& exit) {
  const auto* node = as<ExitStatement>(exit);
  return node ? kind_of(node->exit_type.view(), exit_types, ExitKind::Plain) : ExitKind::Plain;
}

PerformKind perform_kind(const OptText& perform_type) {
  return kind_of(perform_type.view(), perform_types, PerformKind::Other);
}

SelectorKind selector_kind(const Any& type) {
  static constexpr std::string_view kinds[] = {"Literal", "Identifier", "Range", "Condition", "Any"};
  if (!Text::accepts(type.get())) return SelectorKind::Other;
  return kind_of(Text::view_of(type.get()), kinds, SelectorKind::Other);
}

Ending ending_of(nb::handle statement) {
  if (as<GobackStatement>(statement)) return Ending::Goback;
  if (const auto* stop = as<StopStatement>(statement))
    return stop->stop_type == stop_types[0] ? Ending::StopRun : Ending::None;
  // The commands after which control does not come back to the program. ABEND ends the task, or goes to
  // the label of a HANDLE ABEND, which is a root of its own.
  static constexpr std::string_view cics_ends[] = {"RETURN", "XCTL", "ABEND"};
  if (const auto* cics = as<ExecCicsStatement>(statement))
    return is_one_of(cics->cics_command.view(), cics_ends) ? Ending::ToCics : Ending::None;
  const auto* exit = as<ExitStatement>(statement);
  return exit && exit_kind(*exit) == ExitKind::Program ? Ending::ExitProgram : Ending::None;
}

ProcedureKind procedure_kind(const OptText& proc_type) {
  static constexpr std::string_view kinds[] = {"PARAGRAPH", "SECTION"};
  return kind_of(proc_type.view(), kinds, ProcedureKind::Any);
}

bool is_declarative(const ASTNode& procedure) {
  return truthy(procedure.metadata.get("is_declarative"_t).get());
}

Location own_location(const ASTNode& node) {
  // A frozen tree's nodes hold their places as numbers; an object that one made would be Python code's way
  // into the tree through every record at it.
  if (node.is_frozen()) {
    if (!node.location.ptr()) return node.location;
    const_cast<ASTNode&>(node).thaw();
  }
  return Location::adopt(node.location.to_python());
}

}  // namespace fernwick

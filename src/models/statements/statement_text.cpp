/*
 * Sums up a list of statements in one line of text and offers this to Python. `summarize_arm`
 * picks the first element that is a node and passes it to `describe`, which has wordings for a few
 * common verbs and builds the rest from the node's type and operands. Line breaks and tabs are
 * removed last, over the finished text.
 */
#include "models/statements/call.hpp"
#include "models/statements/control.hpp"
#include "models/statements/data.hpp"
#include "models/statements/texts.hpp"

namespace fernwick {
namespace {

// Operands shown after the verb of a statement that has no wording of its own.
constexpr std::size_t shown_operands = 3;

// "NEXT_SENTENCE" becomes "NEXT SENTENCE" and "REWRITE_STATEMENT" becomes "REWRITE". The suffix
// has to go before the underscores do, or it would no longer match.
std::string verb_of(std::string_view type) {
  if (type == "GOTO") return "GO TO";
  if (type.ends_with("_STATEMENT")) type.remove_suffix(std::string_view("_STATEMENT").size());
  std::string verb(type);
  std::ranges::replace(verb, '_', ' ');
  return verb;
}

std::string names(const ListReader<Text>& list) {
  std::vector<std::string_view> parts;
  for (const Text& name : list) parts.push_back(name.view());
  return join(parts, ", ");
}

std::string describe(const Any& statement) {
  const nb::handle object = statement.get();
  if (const auto* perform = as<PerformStatement>(object)) {
    // No target paragraph means that the body stands in the statement itself.
    if (perform->target_paragraph.empty()) return "PERFORM (inline)";
    std::string text = concat("PERFORM ", perform->target_paragraph.view());
    if (!perform->thru_paragraph.empty()) text += concat(" THRU ", perform->thru_paragraph.view());
    return text;
  }
  if (const auto* go = as<GoStatement>(object)) {
    std::string text = "GO TO";
    // The list wins over the single target. With neither, the text stays "GO TO", plus DEPENDING
    // ON if there is a variable.
    if (!go->target_paragraphs.empty()) {
      text += concat(' ', names(go->target_paragraphs));
    } else if (!go->target_paragraph.empty()) {
      text += concat(' ', go->target_paragraph.view());
    }
    if (!go->depending_on_variable.empty())
      text += concat(" DEPENDING ON ", go->depending_on_variable.view());
    return text;
  }
  if (const auto* move = as<MoveStatement>(object))
    return concat("MOVE ", move->source.view(), " TO ", names(move->targets));
  if (const auto* call = as<CallStatement>(object)) return concat("CALL ", call->called_program.view());
  if (const auto* branch = as<IfStatement>(object))
    return concat("IF ", render_condition_text(branch->condition).view());

  // From here on attributes are read by name, so objects of other classes work too. One without a
  // statement type is shown by its node type.
  const Text type = text_or_none(attribute_of(statement, "statement_type"_t));
  if (type.empty()) return std::string(text_or_none(attribute_of(statement, "node_type"_t)).view());
  std::string text = verb_of(type);
  const OptList<Any> operands = list_or_none<Any>(attribute_of(statement, "operands"_t));
  // With five operands, the first three are shown and " ..." follows; with exactly three, nothing
  // is added.
  for (std::size_t i = 0; i < operands.size() && i < shown_operands; ++i)
    text += concat(' ', str_of(operands[i]).view());
  if (operands.size() > shown_operands) text += " ...";
  return text;
}

}  // namespace

Text summarize_arm(const ListReader<Any>& statements) {
  for (const Any& statement : statements) {
    // An element without a `node_type` is passed over, so the summary can come from a later one.
    // If none has it, the result is the empty text.
    if (!has_attribute(statement, "node_type"_t)) continue;
    std::string text = describe(statement);
    // One line, whatever the source held.
    for (char& c : text) {
      // Each character is replaced by one space, so a "\r\n" leaves two.
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    return Text(text);
  }
  return Text(""_t);
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_analysis_program_flow_statement_text, module) {
  module.doc() = "One-line summaries of statement lists.";
  import_modules({"fernwick.models.statements.control", "fernwick.models.statements.call",
                  "fernwick.models.statements.data", "fernwick.analysis.program_flow.condition_text"});
  module.def(
      "summarize_arm", [](const List<Any>& statements) { return summarize_arm(statements); }, "statements"_a,
      "One line on what the statements do: the first of them, briefly. Empty for none.");
}

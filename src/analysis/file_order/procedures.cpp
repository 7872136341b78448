#include "analysis/file_order/graph.hpp"
#include "analysis/file_order/walk.hpp"
#include "models/statements/control.hpp"
#include "models/statements/data.hpp"
#include "models/statements/misc.hpp"
#include "models/statements/walk.hpp"

// The procedures of a program as the walk sees them: its paragraphs in order, the ranges that PERFORMs
// name, and where GO TOs and ALTERs lead.
namespace fernwick {

/// The statements that a GO TO may lead to, first one first.
std::vector<Text> FileOrderWalk::targets_of(const GoStatement& go) {
  if (!go.target_paragraphs.empty()) return go.target_paragraphs.snapshot();
  if (!go.target_paragraph.empty()) return {go.target_paragraph};
  return {};
}

// Sections and the paragraphs outside them by their first line; a section's paragraphs in its own order.
void FileOrderWalk::collect(const CobolDivision& division) {
  for (const Ref<ASTNode>& procedure : procedures_by_line(division)) {
    if (const auto paragraph = ref_if<CobolParagraph>(procedure)) {
      add_paragraph(paragraph, -1, false);
      continue;
    }
    const auto* section = as<CobolSection>(procedure);
    if (!section) continue;
    const int start = static_cast<int>(linear_.size());
    for (std::size_t i = 0; i < section->paragraphs.size(); ++i) {
      if (const auto paragraph = ref_if<CobolParagraph>(Any(section->paragraphs.unchecked(i))))
        add_paragraph(paragraph, start, is_declarative(*section));
    }
    const int last = static_cast<int>(linear_.size()) - 1;
    for (int i = start; i <= last; ++i) section_end_[i] = last;
    const std::string& name = upper(section_name_of(*section));
    if (name.empty() || last < start) continue;
    first_.try_emplace(name, start);
    int& end = last_.try_emplace(name, start).first->second;
    end = std::max(end, last);
  }
}

void FileOrderWalk::add_paragraph(const Ref<CobolParagraph>& paragraph, int section_end,
                                  bool in_declaratives) {
  const int index = static_cast<int>(linear_.size());
  linear_.push_back(paragraph);
  declarative_.push_back(in_declaratives || is_declarative(*paragraph));
  section_end_.push_back(section_end < 0 ? index : section_end);
  if (const std::string& name = upper(paragraph->paragraph_name); !name.empty()) {
    first_.try_emplace(name, index);
    last_.try_emplace(name, index);
  }
}

// The ranges that each paragraph can PERFORM and the paragraphs it can go to, from wherever in its
// statements the PERFORM or the GO TO stands. The walk's work is bounded by the size they show. Every
// statement's tests are made here, and where each ALTER sends a GO TO is noted.
void FileOrderWalk::map_performs() {
  std::vector<std::vector<int>> performed_from(linear_.size()), jumps(linear_.size());
  std::vector<std::pair<int, int>> ranges;
  std::unordered_map<std::uint64_t, int> numbers;
  std::size_t statements = 0;
  for (std::size_t index = 0; index < linear_.size(); ++index) {
    walk_statements(linear_[index]->statements, BodyOrder::Declared, [&](const Site& site) {
      ++statements;
      model_.prepare(*site.statement);
      if (declarative_[index]) model_.note_handler(*site.statement);
      if (const auto* go = as<GoStatement>(site.statement)) {
        for (const Text& target : targets_of(*go)) {
          if (const int to = first_index(target); to >= 0) jumps[index].push_back(to);
        }
      } else if (const auto* alter = as<AlterStatement>(site.statement)) {
        for (const Dict& alteration : alter->alterations) {
          const int from = first_index(text_or_none(alteration.get("paragraph"_t)));
          const int to = first_index(text_or_none(alteration.get("target"_t)));
          if (from >= 0 && to >= 0 && std::ranges::find(altered_[from], to) == altered_[from].end())
            altered_[from].push_back(to);
        }
      }
      std::optional<std::pair<int, int>> range;
      if (const auto* perform = as<PerformStatement>(site.statement);
          perform && !perform->target_paragraph.empty() && perform->inline_statements.empty()) {
        range = resolve(perform->target_paragraph, perform->thru_paragraph);
      } else if (const auto* markup = as<XmlJsonStatement>(site.statement);
                 markup && !markup->processing_procedure.empty()) {
        range = resolve(markup->processing_procedure, markup->processing_procedure_thru);
      }
      if (range) {
        const auto [known, is_new] =
            numbers.try_emplace(range_id(range->first, range->second), static_cast<int>(ranges.size()));
        if (is_new) ranges.push_back(*range);
        performed_from[index].push_back(known->second);
      }
    });
  }
  // An altered paragraph holds one GO TO, which goes at first to its own target, and then where the ALTERs
  // send it.
  for (const auto& [paragraph, targets] : altered_) {
    const OptNodes& statements = linear_[paragraph]->statements;
    const auto* go = statements.empty() ? nullptr : as<GoStatement>(Any(statements.unchecked(0)).get());
    const std::vector<Text> own = go ? targets_of(*go) : std::vector<Text>();
    model_.add_switch(paragraph, own.empty() ? -1 : first_index(own.front()));
    jumps[paragraph].insert(jumps[paragraph].end(), targets.begin(), targets.end());
  }
  model_.finish();
  work_limit_ = std::max(limits::file_order_work, limits::file_order_work_per_statement * statements);
  const std::vector<int> components = range_components(performed_from, jumps, ranges, 4 * work_limit_);
  if (components.empty()) return;  // Also when no paragraph PERFORMs anything.
  for (const auto& [range, number] : numbers) component_of_.emplace(range, components[number]);
  running_in_component_.assign(*std::ranges::max_element(components) + 1, 0);
}

// PERFORM target [THRU last]: the first paragraph of the one and the last of the other, or of the target.
std::optional<std::pair<int, int>> FileOrderWalk::resolve(const Text& target, const OptText& thru) {
  const int start = first_index(target);
  if (start < 0) return std::nullopt;
  int end = thru.empty() ? -1 : last_index(thru);
  if (end < 0) end = last_index(target);
  return std::pair(start, std::max(end, start));
}

int FileOrderWalk::first_index(const Text& name) {
  const auto found = first_.find(upper(name));
  return found == first_.end() ? -1 : found->second;
}

int FileOrderWalk::last_index(const Text& name) {
  const auto found = last_.find(upper(name));
  return found == last_.end() ? -1 : found->second;
}

const std::string& FileOrderWalk::upper(const Text& name) {
  auto [known, is_new] = upper_.try_emplace(std::string(name.view()));
  if (is_new) known->second = name.upper().view();
  return known->second;
}

}  // namespace fernwick

#include "analysis/file_order/graph.hpp"
#include "analysis/file_order/walk.hpp"
#include "models/statements/control.hpp"
#include "models/statements/data.hpp"
#include "models/statements/misc.hpp"
#include "models/statements/walk.hpp"
#include "support/guard.hpp"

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
    std::string buffer;
    const std::string_view name = upper(section_name_of(*section), buffer);
    if (name.empty() || last < start) continue;
    auto& places = procedures_.try_emplace(PoolString(name), start, start).first->second;
    places.second = std::max(places.second, last);
  }
}

void FileOrderWalk::add_paragraph(const Ref<CobolParagraph>& paragraph, int section_end,
                                  bool in_declaratives) {
  const int index = static_cast<int>(linear_.size());
  linear_.push_back(paragraph);
  declarative_.push_back(in_declaratives || is_declarative(*paragraph));
  section_end_.push_back(section_end < 0 ? index : section_end);
  std::string buffer;
  if (const std::string_view name = upper(paragraph->paragraph_name, buffer); !name.empty())
    procedures_.try_emplace(PoolString(name), index, index);
}

// The ranges that each paragraph can PERFORM and the paragraphs it can go to, from wherever in its
// statements the PERFORM or the GO TO stands. The walk's work is bounded by the size they show. Every
// statement's tests are made here, where each ALTER sends a GO TO is noted, and each statement is read
// into a step, in the order of `walk_statements`.
void FileOrderWalk::map_performs() {
  std::vector<std::vector<int>> performed_from(linear_.size()), jumps(linear_.size());
  std::vector<std::pair<int, int>> ranges;
  std::unordered_map<std::uint64_t, int> numbers;
  std::size_t statements = 0;
  const auto visit = [&](const Step& step, std::size_t index) {
    const Detail* detail = step.detail;
    if (step.verb == Verb::Go)
      jumps[index].insert(jumps[index].end(), detail->targets.begin(), detail->targets.end());
    if (step.verb == Verb::Alter) {
      for (const auto& [from, to] : detail->alterations) {
        if (std::ranges::find(altered_[from], to) == altered_[from].end()) altered_[from].push_back(to);
      }
    }
    if ((step.verb == Verb::Perform && !detail->body) || step.verb == Verb::XmlParse) {
      if (detail->ranges.empty()) return;
      const auto [start, end] = detail->ranges.front();
      const auto [known, is_new] = numbers.try_emplace(range_id(start, end), static_cast<int>(ranges.size()));
      if (is_new) ranges.emplace_back(start, end);
      performed_from[index].push_back(known->second);
    }
  };
  // As `walk_statements` goes, keeping its own stack.
  struct Level {
    OptNodes list;
    std::size_t next, depth;
    Block* block;
  };
  paragraph_blocks_.resize(linear_.size());
  std::vector<Level> levels;
  for (std::size_t index = 0; index < linear_.size(); ++index) {
    paragraph_blocks_[index] = new_block(linear_[index]->statements.size());
    levels.push_back({linear_[index]->statements, 0, 0, paragraph_blocks_[index]});
    while (!levels.empty()) {
      check_interrupt();
      if (levels.back().next >= levels.back().list.size()) {
        levels.pop_back();
        continue;
      }
      const Level level = levels.back();
      ++levels.back().next;
      const Ref<ASTNode> statement = level.list[level.next];
      ++statements;
      model_.prepare(*statement);
      if (declarative_[index]) model_.note_handler(*statement);
      Reading reading{statement, bodies_of(*statement, BodyOrder::Declared), {}};
      if (level.depth >= limits::statement_depth) throw_too_deep();
      for (std::size_t i = 0; i < reading.bodies.size(); ++i)
        reading.blocks.push_back(new_block(reading.bodies[i].statements.size()));
      const Step step = describe(reading);
      visit(step, index);
      level.block->steps.data[level.block->steps.count++] = step;
      for (std::size_t i = reading.bodies.size(); i-- > 0;)
        levels.push_back({reading.bodies[i].statements, 0, level.depth + 1, reading.blocks[i]});
    }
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
  for (const auto& [range, number] : numbers) component_of_->emplace(range, components[number]);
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
  std::string buffer;
  const auto found = procedures_.find(upper(name, buffer));
  return found == procedures_.end() ? -1 : found->second.first;
}

int FileOrderWalk::last_index(const Text& name) {
  std::string buffer;
  const auto found = procedures_.find(upper(name, buffer));
  return found == procedures_.end() ? -1 : found->second.second;
}

// As `str.upper` has it; most names are in upper case already.
std::string_view FileOrderWalk::upper(const Text& name, std::string& buffer) {
  const std::string_view text = name.view();
  if (!std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    buffer = name.upper().view();
    return buffer;
  }
  if (std::ranges::none_of(text, [](char c) { return c >= 'a' && c <= 'z'; })) return text;
  buffer = ascii_upper(text);
  return buffer;
}

}  // namespace fernwick

#include "analysis/redundancy/analyzer.hpp"

#include <unordered_set>

#include "analysis/program_flow/dead_code.hpp"
#include "analysis/redundancy/fingerprint.hpp"
#include "analysis/unused_variables.hpp"
#include "support/guard.hpp"

namespace fernwick {
namespace {

constexpr std::int64_t groups_of_one = 1;

}  // namespace

Ref<RedundancyReport> RedundancyAnalyzer::analyze(const Ref<CobolProgram>& program,
                                                  std::int64_t min_clone_statements) {
  // Each paragraph's fingerprint is a tree of tuples, which the collector would search again and again.
  const CollectorPause pause;
  const Ref<DeadCodeReport> dead = make<DeadCodeAnalyzer>()->analyze(program);
  const Ref<UnusedVariableReport> unused = make<UnusedVariableAnalyzer>()->analyze(program);
  auto report = make<RedundancyReport>({.program_name = program->program_name,
                                        .dead_items = List<Any>::adopt(dead->dead_items.to_python()),
                                        .total_procedures = dead->total_procedures,
                                        .unused_items = List<Any>::adopt(unused->unused_items.to_python()),
                                        .total_variables = unused->total_variables});
  if (const auto division = program->procedure_division()) {
    report->clone_groups =
        call_overridable(*this, "_find_clone_groups"_t, &RedundancyAnalyzer::find_clone_groups,
                         Ref<CobolDivision>(division), min_clone_statements);
  }
  return report;
}

List<CobolParagraph> RedundancyAnalyzer::collect_paragraphs(const Ref<CobolDivision>& division) const {
  List<CobolParagraph> paragraphs;
  for (const auto& section : division->section_nodes()) paragraphs.extend(section->paragraphs);
  paragraphs.extend(division->paragraphs);
  return paragraphs;
}

List<CloneGroup> RedundancyAnalyzer::find_clone_groups(const Ref<CobolDivision>& division,
                                                       std::int64_t min_clone_statements) {
  const auto paragraphs =
      call_overridable(*this, "_collect_paragraphs"_t, &RedundancyAnalyzer::collect_paragraphs, division);
  const auto group = [&](const List<CobolParagraph>& among, bool by_place) {
    if (!overrides("_group_by_fingerprint"_t)) return group_by_fingerprint(among, by_place);
    return from_python<List<CloneGroup>>(
        self().attr("_group_by_fingerprint")(among.to_python(), "type2"_a = by_place));
  };
  const List<CloneGroup> as_written = group(paragraphs, false);

  // A paragraph of one name with a copy as written is left out of the second pass, even one that is not
  // itself that copy, and even where the group is too small to be reported.
  std::unordered_set<Text> taken;
  for (const Ref<CloneGroup>& clones : as_written) {
    if (clones->members.size() <= groups_of_one) continue;
    for (const Ref<CloneMember>& member : clones->members) taken.insert(member->name);
  }
  const List<CobolParagraph> remaining = filter(paragraphs, [&](const Ref<CobolParagraph>& paragraph) {
    return !paragraph->paragraph_name.empty() && !taken.contains(paragraph->paragraph_name.upper());
  });
  const List<CloneGroup> by_place = group(remaining, true);

  List<CloneGroup> kept;
  for (const auto* groups : {&as_written, &by_place}) {
    for (const Ref<CloneGroup>& clones : *groups) {
      if (clones->members.size() > groups_of_one && clones->statement_count >= min_clone_statements)
        kept.append(clones);
    }
  }
  return kept;
}

List<CloneGroup> RedundancyAnalyzer::group_by_fingerprint(const List<CobolParagraph>& paragraphs,
                                                          bool by_place) const {
  struct Bucket {
    std::vector<Ref<CobolParagraph>> paragraphs;
    std::int64_t leaf_count = 0;
  };
  std::vector<Bucket> buckets;
  Dict places;  // From a fingerprint to its bucket.
  for (const Ref<CobolParagraph>& paragraph : paragraphs) {
    if (paragraph->paragraph_name.empty()) continue;
    const auto fingerprinter = make<Fingerprinter>(by_place);
    const nb::tuple fingerprint = fingerprinter->fingerprint_paragraph(*paragraph);
    if (fingerprinter->leaf_count == 0) continue;
    const Any place = places.get(fingerprint);
    std::size_t index = buckets.size();
    if (place.is_none()) {
      places.set(fingerprint, index);
      buckets.emplace_back();
    } else {
      index = from_python<std::size_t>(place.get());
    }
    buckets[index].paragraphs.push_back(paragraph);
    buckets[index].leaf_count = fingerprinter->leaf_count;
  }

  std::vector<Ref<CloneGroup>> groups;
  for (const Bucket& bucket : buckets) {
    List<CloneMember> members;
    for (const Ref<CobolParagraph>& paragraph : bucket.paragraphs)
      members.append(make<CloneMember>({paragraph->paragraph_name.upper(), paragraph->location}));
    groups.push_back(
        make<CloneGroup>({by_place ? "TYPE_2"_t : "TYPE_1"_t, bucket.leaf_count, std::move(members)}));
  }
  std::ranges::stable_sort(groups, [](const Ref<CloneGroup>& a, const Ref<CloneGroup>& b) {
    if (a->members.size() != b->members.size()) return a->members.size() > b->members.size();
    return a->members.front()->name < b->members.front()->name;
  });
  return List<CloneGroup>::of(groups);
}

}  // namespace fernwick

#include "analysis/redundancy/analyzer.hpp"

#include <unordered_set>

#include "analysis/program_flow/dead_code.hpp"
#include "analysis/redundancy/fingerprint.hpp"
#include "analysis/unused_variables.hpp"
#include "support/guard.hpp"

namespace fernwick {
namespace {

constexpr std::int64_t groups_of_one = 1;

// What the walks of one grouping share: the names they met, and the bytes of every fingerprint of each
// kind, one after another, so that a paragraph's own take no allocation.
struct Grouping {
  NameTable names;
  std::string bytes[2];
};

// A paragraph with the hashes of both kinds of its fingerprint, and where their bytes lie.
struct Shaped {
  Ref<CobolParagraph> paragraph;
  std::int64_t leaf_count = 0;
  std::uint64_t hashes[2] = {};
  bool opaque[2] = {};
  std::optional<std::string> refusal;  ///< Of the second kind.
  std::size_t from[2] = {}, to[2] = {};

  std::string_view bytes(const Grouping& grouping, ShapeWalk::Kind kind) const {
    return std::string_view(grouping.bytes[kind]).substr(from[kind], to[kind] - from[kind]);
  }
};

// The bytes are made in the same walk as the hashes, so that paragraphs whose hashes meet are compared
// without walking them again.
Shaped shape_of(const Ref<CobolParagraph>& paragraph, std::optional<ShapeWalk::Kind> only,
                Grouping& grouping) {
  Shaped shaped{paragraph};
  std::string* written = &grouping.bytes[ShapeWalk::AsWritten];
  std::string* placed = &grouping.bytes[ShapeWalk::ByPlace];
  for (const auto kind : {ShapeWalk::AsWritten, ShapeWalk::ByPlace})
    shaped.from[kind] = grouping.bytes[kind].size();
  ShapeWalk walk = only ? ShapeWalk(*only, &grouping.bytes[*only], &grouping.names)
                        : ShapeWalk(written, placed, &grouping.names);
  walk.paragraph(*paragraph);
  for (const auto kind : {ShapeWalk::AsWritten, ShapeWalk::ByPlace})
    shaped.to[kind] = grouping.bytes[kind].size();
  shaped.leaf_count = walk.leaf_count;
  for (const auto kind : {ShapeWalk::AsWritten, ShapeWalk::ByPlace}) {
    shaped.hashes[kind] = walk.prints[kind].hash;
    shaped.opaque[kind] = walk.prints[kind].opaque;
  }
  shaped.refusal = walk.prints[ShapeWalk::ByPlace].refusal;
  return shaped;
}

List<CloneGroup> sorted_groups(std::vector<Ref<CloneGroup>> groups) {
  std::ranges::stable_sort(groups, [](const Ref<CloneGroup>& a, const Ref<CloneGroup>& b) {
    if (a->members.size() != b->members.size()) return a->members.size() > b->members.size();
    return a->members.front()->name < b->members.front()->name;
  });
  return List<CloneGroup>::of(groups);
}

struct Bucket {
  std::vector<Ref<CobolParagraph>> paragraphs;
  std::int64_t leaf_count = 0;
  const Shaped* first = nullptr;  ///< Its first member, whose fingerprint the others' are compared with.
  std::size_t next_alike = 0;     ///< One past the index of the next bucket of the same hash; 0 for none.
};

// The group of each bucket, or with `shared_only` of each that holds more than one paragraph.
List<CloneGroup> groups_of(const std::vector<Bucket>& buckets, bool by_place, bool shared_only = false) {
  std::vector<Ref<CloneGroup>> groups;
  for (const Bucket& bucket : buckets) {
    if (shared_only && bucket.paragraphs.size() <= groups_of_one) continue;
    List<CloneMember> members;
    for (const Ref<CobolParagraph>& paragraph : bucket.paragraphs)
      members.append(make<CloneMember>({paragraph->paragraph_name.upper(), paragraph->location}));
    groups.push_back(
        make<CloneGroup>({by_place ? "TYPE_2"_t : "TYPE_1"_t, bucket.leaf_count, std::move(members)}));
  }
  return sorted_groups(std::move(groups));
}

// One group for each fingerprint, in the order they are first met. Paragraphs whose hashes meet are compared
// whole. None is `opaque` in the given kind, nor refused.
std::vector<Bucket> buckets_of(const std::vector<const Shaped*>& shaped, ShapeWalk::Kind kind,
                               const Grouping& grouping) {
  std::vector<Bucket> buckets;
  // The first bucket of each hash, the others chained from it.
  std::unordered_map<std::uint64_t, std::size_t> by_hash;
  by_hash.reserve(shaped.size());
  for (const Shaped* paragraph : shaped) {
    if (paragraph->leaf_count == 0) continue;
    const auto [first, is_new] = by_hash.try_emplace(paragraph->hashes[kind], buckets.size());
    std::size_t index = buckets.size();
    if (!is_new) {
      std::size_t candidate = first->second;
      while (true) {
        if (buckets[candidate].first->bytes(grouping, kind) == paragraph->bytes(grouping, kind)) {
          index = candidate;
          break;
        }
        if (buckets[candidate].next_alike == 0) {
          buckets[candidate].next_alike = buckets.size() + 1;
          break;
        }
        candidate = buckets[candidate].next_alike - 1;
      }
    }
    if (index == buckets.size()) buckets.emplace_back().first = paragraph;
    buckets[index].paragraphs.push_back(paragraph->paragraph);
    buckets[index].leaf_count = paragraph->leaf_count;
  }
  return buckets;
}

// Whether the fingerprints of the kind can be compared as bytes; raises the `TypeError` of the first
// paragraph whose names could not be replaced.
bool comparable(const std::vector<const Shaped*>& shaped, ShapeWalk::Kind kind) {
  if (kind == ShapeWalk::ByPlace) {
    for (const Shaped* paragraph : shaped) {
      if (paragraph->refusal) throw_error(PyExc_TypeError, *paragraph->refusal);
    }
  }
  return std::ranges::none_of(shaped, [&](const Shaped* paragraph) { return paragraph->opaque[kind]; });
}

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
  const bool regrouped = overrides("_group_by_fingerprint"_t);
  const auto group = [&](const List<CobolParagraph>& among, bool by_place) {
    if (!regrouped) return group_by_fingerprint(among, by_place);
    return from_python<List<CloneGroup>>(
        self().attr("_group_by_fingerprint")(among.to_python(), "type2"_a = by_place));
  };
  // Both kinds of fingerprint of each paragraph come from one walk, unless a subclass groups them itself.
  std::vector<Shaped> shaped;
  Grouping grouping;
  if (!regrouped) {
    for (const Ref<CobolParagraph>& paragraph : paragraphs) {
      if (!paragraph->paragraph_name.empty()) shaped.push_back(shape_of(paragraph, std::nullopt, grouping));
    }
  }
  const auto pointers = [](const std::vector<Shaped>& all, auto keep) {
    std::vector<const Shaped*> kept;
    for (const Shaped& paragraph : all) {
      if (keep(paragraph)) kept.push_back(&paragraph);
    }
    return kept;
  };
  const std::vector<const Shaped*> named = pointers(shaped, [](const Shaped&) { return true; });
  const List<CloneGroup> as_written =
      regrouped || !comparable(named, ShapeWalk::AsWritten)
          ? group(paragraphs, false)
          : groups_of(buckets_of(named, ShapeWalk::AsWritten, grouping), false, true);

  // A paragraph of one name with a copy as written is left out of the second pass, even one that is not
  // itself that copy, and even where the group is too small to be reported.
  std::unordered_set<Text> taken;
  for (const Ref<CloneGroup>& clones : as_written) {
    if (clones->members.size() <= groups_of_one) continue;
    for (const Ref<CloneMember>& member : clones->members) taken.insert(member->name);
  }
  const auto is_left = [&](const Ref<CobolParagraph>& paragraph) {
    return !paragraph->paragraph_name.empty() && !taken.contains(paragraph->paragraph_name.upper());
  };
  const std::vector<const Shaped*> left =
      pointers(shaped, [&](const Shaped& paragraph) { return is_left(paragraph.paragraph); });
  // Groups of one are dropped below, so the fast path makes none.
  const List<CloneGroup> by_place =
      regrouped || !comparable(left, ShapeWalk::ByPlace)
          ? group(filter(paragraphs, is_left), true)
          : groups_of(buckets_of(left, ShapeWalk::ByPlace, grouping), true, true);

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
  const auto kind = by_place ? ShapeWalk::ByPlace : ShapeWalk::AsWritten;
  std::vector<Shaped> shaped;
  Grouping grouping;
  for (const Ref<CobolParagraph>& paragraph : paragraphs) {
    if (!paragraph->paragraph_name.empty()) shaped.push_back(shape_of(paragraph, kind, grouping));
  }
  std::vector<const Shaped*> named;
  for (const Shaped& paragraph : shaped) named.push_back(&paragraph);
  if (!comparable(named, kind)) return group_by_tuples(paragraphs, by_place);
  return groups_of(buckets_of(named, kind, grouping), by_place);
}

List<CloneGroup> RedundancyAnalyzer::group_by_tuples(const List<CobolParagraph>& paragraphs,
                                                     bool by_place) const {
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
  return groups_of(buckets, by_place);
}

}  // namespace fernwick

#pragma once

#include "analysis/redundancy/records.hpp"
#include "models/program/program.hpp"

namespace fernwick {

/// Runs the dead-code and unused-data analyses, and groups the paragraphs that copy one another.
class RedundancyAnalyzer : public Object {
 public:
  Ref<RedundancyReport> analyze(const Ref<CobolProgram>& program, std::int64_t min_clone_statements);

  /// Those of the sections first, then those outside any.
  List<CobolParagraph> collect_paragraphs(const Ref<CobolDivision>& division) const;
  /// The groups as written, then those alike but for their names, of at least that many statements.
  List<CloneGroup> find_clone_groups(const Ref<CobolDivision>& division, std::int64_t min_clone_statements);
  /// One group for each fingerprint, the largest first.
  List<CloneGroup> group_by_fingerprint(const List<CobolParagraph>& paragraphs, bool by_place) const;

 private:
  /// The same, from the fingerprints as tuples, for paragraphs that hold values only Python can compare.
  List<CloneGroup> group_by_tuples(const List<CobolParagraph>& paragraphs, bool by_place) const;
};

}  // namespace fernwick

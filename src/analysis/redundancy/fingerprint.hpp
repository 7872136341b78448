#pragma once

#include "models/program/structure.hpp"

// What a paragraph looks like once its texts are set aside, so that paragraphs written alike compare equal:
// with their names as written, or with each name replaced by its place among the paragraph's names.
namespace fernwick {

/// In the second kind, each name outside quotes becomes "ID" and its number in order of first appearance,
/// as `placeholders` holds it; reserved words stay as written. Text that is empty or None, and anything in
/// the first kind, comes back as it is.
Any normalize_text(const Any& text, bool by_place, Dict& placeholders);

/// An EVALUATE selector map, or a subject, as one text.
Text selector_text(const Any& selector);
Text subject_text(const Any& subject);

/// A value made of texts, None and tuples: equal and of equal hash for paragraphs of the same shape and
/// texts. One serves one paragraph.
class Fingerprinter : public Object {
 public:
  explicit Fingerprinter(bool by_place) : by_place_(by_place) {}

  nb::tuple fingerprint_paragraph(const CobolParagraph& paragraph);
  nb::object fingerprint(nb::handle statement);
  Any normalized(const Any& text) { return normalize_text(text, by_place_, placeholders_); }

  /// The statements met that are neither IF, EVALUATE, SEARCH nor an in-line PERFORM.
  std::int64_t leaf_count = 0;

 private:
  /// Of a list of statements; anything else has none.
  nb::tuple fingerprints(const Handle& statements);
  nb::tuple leaf(nb::handle statement);

  bool by_place_;
  Dict placeholders_;

 public:
  static constexpr auto fields = Fields{field("_type2", &Fingerprinter::by_place_).read_only(),
                                        field("_id_map", &Fingerprinter::placeholders_),
                                        field("leaf_count", &Fingerprinter::leaf_count)};
};

}  // namespace fernwick

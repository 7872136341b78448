#pragma once

#include <cstring>
#include <unordered_map>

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

/// What the walks of one grouping share: each name met, with whether it is a reserved word and its
/// placeholder in the walk that last met it, so that a name is looked up once for each time it is met.
class NameTable {
 public:
  struct Name {
    bool reserved = false;
    std::uint64_t walk = 0;  ///< The walk that gave it `placeholder`.
    std::size_t placeholder = 0;
  };
  /// The entry of a name in upper case.
  Name& name(std::string_view upper_case);
  /// A number for a new walk, so that it sees no placeholder of another.
  std::uint64_t next_walk() { return ++walks_; }

  /// A hash of a text, eight bytes at a time and inline, since the texts are short and many.
  static std::uint64_t hash_of(std::string_view text) {
    std::uint64_t hash = 0x9E3779B97F4A7C15u ^ text.size();
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, sizeof word);
      hash = (hash ^ word) * 0xBF58476D1CE4E5B9u;
      hash ^= hash >> 31;
    }
    std::uint64_t rest = 0;
    if (i < text.size()) std::memcpy(&rest, text.data() + i, text.size() - i);
    hash = (hash ^ rest) * 0x94D049BB133111EBu;
    return hash ^ (hash >> 29);
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return hash_of(text); }
  };
  std::unordered_map<std::string, Name, Hash, std::equal_to<>> names_;
  std::uint64_t walks_ = 0;
};

/// The two kinds of fingerprint of a paragraph, made in one walk: a 64-bit hash of the shape of each, and on
/// request the whole fingerprint as bytes. Two paragraphs have equal bytes exactly where `Fingerprinter`
/// gives them equal tuples, as long as neither holds a value that only Python can compare (`opaque`).
class ShapeWalk {
 public:
  enum Kind : std::uint8_t { AsWritten, ByPlace };

  struct Print {
    bool wanted = false;
    std::uint64_t hash = 0xCBF29CE484222325u;
    std::string* bytes = nullptr;  ///< Where the whole fingerprint is written, when it is asked for.
    bool opaque = false;           ///< Holds a value other than a `str` or None.
    /// Of the second kind: why a name could not be replaced, the message of the `TypeError` it raises.
    std::optional<std::string> refusal;
  };

  /// Both kinds, each with its bytes when asked for, or one with its bytes. The walks whose fingerprints
  /// are compared share `names`.
  ShapeWalk(std::string* as_written, std::string* by_place, NameTable* names)
      : names_(names), walk_(names->next_walk()) {
    prints[AsWritten].wanted = prints[ByPlace].wanted = true;
    prints[AsWritten].bytes = as_written;
    prints[ByPlace].bytes = by_place;
  }
  ShapeWalk(Kind kind, std::string* bytes, NameTable* names) : names_(names), walk_(names->next_walk()) {
    prints[kind].wanted = true;
    prints[kind].bytes = bytes;
  }

  void paragraph(const CobolParagraph& paragraph) { statements(paragraph.statements); }

  Print prints[2];
  /// The statements met that are neither IF, EVALUATE, SEARCH nor an in-line PERFORM.
  std::int64_t leaf_count = 0;

 private:
  void statements(const Handle& list);
  void statement(nb::handle statement);
  void leaf(nb::handle statement);

  void open() { mark('('); }
  void close() { mark(')'); }
  void none() { mark('n'); }
  void mark(char tag);
  void add_text(Print& print, std::string_view text, std::uint64_t text_hash);
  /// A text that both kinds take as it is.
  void word(std::string_view text);
  /// A value that both kinds take as it is.
  void raw(nb::handle value);
  /// A value that the second kind takes with its names replaced.
  void text(nb::handle value);
  void text(const Text& value) { text(nb::handle(value.is_none() ? Py_None : value.ptr())); }

  /// Appends a name's placeholder: the one it has in this walk, or the next.
  void add_placeholder(std::string_view token);

  std::size_t placeholders_ = 0;  ///< Given so far.
  std::string scratch_, key_;
  NameTable* names_;
  std::uint64_t walk_;
};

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

#pragma once

#include <deque>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/file_order/files.hpp"
#include "analysis/file_order/path.hpp"
#include "models/program/program.hpp"
#include "models/statements/relations.hpp"

// What the file-order walk knows of the program's data, and the tables of the program that this
// knowledge rests on: its data items and how their storage overlaps, the tests of its conditions, and what
// each statement writes.
//
// Whatever may write an item forgets what was known of it. Where two paths meet, what both know is kept.
namespace fernwick {

class CobolDataItem;

/// A condition as the walk tests it, in a pool that the model keeps. Ids index the pool.
struct Test {
  enum class Kind : std::uint8_t { And, Or, Value, Atom, Unknown };
  Kind kind = Kind::Unknown;
  bool negated = false;     ///< Of `Value`: the item holds none of `values`; of `Atom`: the atom fails.
  int subject = -1;         ///< The item of `Value`, the condition of `Atom`, the whole of `And` and `Or`.
  std::vector<int> values;  ///< Of `Value`, sorted.
  int left = -1, right = -1;
};

/// The tables of one program: its data items and how their storage overlaps, their VALUE clauses, the
/// condition names, the status field of each file, and the tests of its conditions.
class DataModel {
 public:
  /// Reads the data items and the status fields, with the files numbered as the walk numbers them.
  void collect(const CobolProgram& program, FileNames& files);
  /// Makes the tests of a statement's decisions. Every statement comes here before the walk starts, so that
  /// the walk knows which items the tests compare.
  void prepare(const ASTNode& statement);
  /// After the last `prepare`.
  void finish();

  // The tests of the program's decisions, each made once; one that nothing can be said of is unknown.
  int condition(const Any& condition);
  /// Whether WHEN clause `clause` of an EVALUATE selects its arm.
  int when_test(const ASTNode& evaluate, const Any& clause);

  /// The item a name stands for, in upper case: a data item, a condition name or anything else.
  int item(std::string_view name);
  /// The same for a name that is one word in upper case already.
  int upper_item(std::string_view upper);
  /// The item that a name stands for, or -1 where no item has the name yet.
  int known_item(std::string_view name) const;
  int known_upper_item(std::string_view upper) const;
  int known_item(const Text& name);
  /// The items that the words of a text name, of those known; the list is kept.
  const std::vector<int>& known_items(const Text& text);
  /// What `plain_item` finds of an operand, of the items known; kept.
  int plain_known(const Text& operand);
  /// The field that holds the status of a file, or -1.
  int status_of(int file) const {
    return file >= 0 && static_cast<std::size_t>(file) < status_fields_.size() ? status_fields_[file] : -1;
  }

  /// What a path may be known to hold at the entry of the program.
  Facts initial_facts() const;

  Truth evaluate(int test, const Facts& facts) const;
  /// Takes the test to have come out as `holds` on the path. False when the path cannot be: its facts
  /// contradict that.
  bool learn(Path& path, int test, bool holds);

  /// What a statement does to what paths know, worked out once: of what it writes, only what a path can
  /// know something of.
  struct Writes {
    std::vector<int> items;                     ///< That it may write, sorted.
    std::vector<int> bits;                      ///< Of the items whose VALUE it may overwrite.
    int literal = -1;                           ///< The value that a MOVE of a literal gives its targets.
    int source = -1;                            ///< The item whose value a MOVE gives them.
    std::vector<int> targets;                   ///< Of the MOVE.
    std::vector<std::pair<int, int>> set_true;  ///< Items and the values that SET ... TO TRUE gives them.
    std::vector<int> initialized;               ///< By INITIALIZE without REPLACING.

    /// Whether it changes nothing that a path may know.
    bool inert() const {
      return items.empty() && bits.empty() && targets.empty() && set_true.empty() && initialized.empty();
    }
  };
  /// After `finish`. Read anew each time: the walk keeps it.
  const Writes& writes_of(const ASTNode& statement);
  /// Forgets all that was known of each item that a statement may write, and of the items that share its
  /// storage; then learns what it tells of the values.
  void write(Path& path, const Writes& writes);
  /// A statement of the DECLARATIVES, which run when an I/O statement meets an error or the end of a file:
  /// what it writes, every I/O statement may write.
  void note_handler(const ASTNode& statement);
  /// Where an altered GO TO goes is data too: an item of its own, which holds at first the GO TO's own
  /// target (-1 for none), paragraphs by their place. Each before `finish`.
  void add_switch(int paragraph, int own_target);
  /// ALTER ... TO PROCEED TO `target`.
  void alter(Path& path, int paragraph, int target);
  /// The targets that the path knows the altered GO TO of a paragraph may have; none where it knows none.
  std::optional<std::vector<int>> switch_targets(const Facts& facts, int paragraph) const;

  /// After an OPEN, the status field of each file holds its outcome.
  void note_open(Path& path, std::span<const int> files, const Masks& before);
  void forget_all(Facts& facts) const;

  /// The places of the data that a part of the walk read or wrote: items, for what is known of their value,
  /// their VALUE and the OPEN that set them, and conditions; or all of them.
  struct Places {
    PoolVector<int> items, atoms;  ///< Sorted, each once, after `settle`.
    ValueBits bits{};              ///< Of the items, once sealed.
    /// Once sealed, a bit for each subject modulo 64 of the items and of the conditions: what has no bit
    /// is not among them.
    std::uint64_t item_bits = 0, atom_bits = 0;
    bool all = false;

    void settle();
    void add(const Places& other);
  };
  /// From now on each place that is read or written is noted in `places`; in none for null.
  void record(Places* places);
  Places* recording() const { return recording_; }
  /// The most facts that a path held at once since `set_peak` was last given a value.
  std::size_t peak() const { return peak_; }
  void set_peak(std::size_t peak) { peak_ = peak; }

  /// Settles `places` and notes their VALUE bits, for the comparisons below.
  void seal(Places& places) const;
  /// What `facts` knows of `places` alone.
  Facts project(const Facts& facts, const Places& places) const;
  /// Whether `facts` knows of `places` what `projected`, a projection on them, does.
  bool knows_as(const Facts& facts, const Facts& projected, const Places& places) const;
  /// Whether two paths know the same of everything but `places`.
  bool alike_outside(const Facts& a, const Facts& b, const Places& places) const;
  /// The facts that a path knows of anything but `places`.
  std::size_t count_outside(const Facts& facts, const Places& places) const;
  /// Keeps what `into` knows of `places`, and takes what it knows of everything else from `from`.
  void carry(Facts& into, const Facts& from, const Places& places) const;

  /// Keeps in `into` what it shares with `from`. Whether `into` changed.
  bool join(Facts& into, const Facts& from);
  /// Whether a path that knows `general` knows nothing that a path that knows `specific` does not.
  bool subsumes(const Facts& general, const Facts& specific);

 private:
  /// Each list of ints once, so that facts are plain values and lists are told apart by their number.
  int list_of(std::vector<int> list);
  const std::vector<int>& list(int id) const { return lists_[id]; }
  /// What either of two value facts on one item allows; none when that could be anything.
  std::optional<Fact> either(const Fact& a, const Fact& b);

  struct Item {
    std::string name;
    std::vector<int> ancestors;     ///< The groups around it, over every item of its name.
    std::vector<int> roots;         ///< The records whose storage it lies in.
    std::vector<int> children;      ///< The items right below it, not its condition names.
    std::vector<int> indexes;       ///< Its INDEXED BY names.
    int count = 0;                  ///< Of data items of its name.
    bool relevant = false;          ///< Some test compares it with values.
    bool blank_tested = false;      ///< A group that some test compares with SPACES.
    std::vector<int> unblank_bits;  ///< Of the items in it whose VALUE is not blank.
    std::vector<int> parts;         ///< Of such a group, its elementary items.
    bool in_file_section = false;
    enum class Class : std::uint8_t { Unknown, Numeric, Alphanumeric } category = Class::Unknown;
    std::optional<std::string> value;  ///< Of its VALUE clause.
    int bit = -1;                      ///< Of its VALUE in `Facts::initial`.
    int initial = -1;                  ///< Its VALUE, as a list of one value id.
    // Of a condition name.
    int parent = -1;
    std::vector<int> condition_values;  ///< Sorted; empty when a value is a range.
    int first_value = -1;
  };
  struct Atom {
    std::vector<int> items;  ///< The items the condition reads.
  };
  /// The items that a statement may write, in no order, each perhaps more than once. Without `create`, a
  /// name that no item has yet names none.
  void written_by(const ASTNode& statement, std::vector<int>& items, bool create);
  /// Whether writing an item can change what a path knows: of itself, of what overlaps it, or of a VALUE.
  bool may_change(int item);
  /// Whether telling an item a value, or initializing it, can.
  bool may_tell(int item) const;
  bool may_initialize(int item) const;
  void forget(Facts& facts, int item);
  /// Without the VALUEs it overwrites.
  void forget_facts(Facts& facts, int item);

  void collect_items(const CobolProgram& program);
  void collect_status_fields(const CobolProgram& program, FileNames& files);
  void add_item(const CobolDataItem& entry, std::vector<int>& around, int owner, int root, bool in_files);
  /// Every item below a group, each once.
  std::vector<int> below(int group) const;

  int value(std::string_view text);
  int atom(std::string key, std::vector<int> items);
  /// A test, made once for each key.
  int add_test(Test test, std::string key);
  void note_tested(int subject, const std::vector<int>& values);
  int unknown_test();
  int value_test(int subject, std::vector<int> values, bool negate);
  int atom_test(int subject, bool negate);
  int leaf(const Any& left, std::string_view op, const Any& right);
  int relation_test(const Any& left, Relation relation, const Any& right);
  int compare(const Any& left, bool equal, const Any& right, const std::string& key);
  int condition_name(std::string_view name, bool negate);
  int text_condition(std::string_view text, bool negate = false);
  int words_condition(const std::vector<std::string>& words, std::size_t from, std::size_t to, bool negate);
  int selected(const Any& subject, const Dict& selector);
  int joined_test(int left, int right, bool conjunction);
  int negated_test(int test);
  /// The item that an operand names when it is a plain data name, or -1.
  int plain_item(std::string_view operand, bool create = true);
  int plain_item(const Any& operand);
  void operand_items(const Any& operand, std::vector<int>& items);
  void text_items(std::string_view text, std::vector<int>& items, bool create = true);

  bool learn_facts(Facts& facts, int test, bool holds);
  bool learn_values(Facts& facts, int item, const std::vector<int>& values, bool inside);
  bool learn_atom(Facts& facts, int atom, bool holds);
  void add_fact(Facts& facts, Fact fact);
  const Fact* find(const Facts& facts, Fact::Kind kind, int subject) const;
  /// Without noting the place.
  const Fact* find_quietly(const Facts& facts, Fact::Kind kind, int subject) const;
  void note_item(int item) const;
  void note_atom(int atom) const;
  void note_bit(int bit) const { note_item(bit_items_[bit]); }
  /// The places that forgetting what is known of an item may change.
  const Places& forgotten_by(int item);
  bool on(const Places& places, const Fact& fact) const;
  bool still_initial(const Facts& facts, int item) const;
  void clear_bit(Facts& facts, int item) const;
  /// What is known of an item's value: its fact, or its VALUE.
  std::optional<Fact> value_fact(const Facts& facts, int item) const;
  bool overlaps(int a, int b) const;
  const std::vector<int>& bits_written(int item);
  void set_values(Facts& facts, int item, std::vector<int> values, bool none_of = false);
  void tell(Facts& facts, int item, std::vector<int> values);
  void initialize(Facts& facts, int item);
  /// Reverts the files whose OPEN a status test says failed.
  void settle_opens(Path& path);

  std::vector<Item> items_;
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<PoolString, int, NameHash, std::equal_to<>, Pooled<std::pair<const PoolString, int>>>
      item_ids_;
  std::vector<int> status_fields_;   ///< By file.
  std::vector<bool> aliased_roots_;  ///< By item: a record some of whose storage has two names.
  int file_area_ = -1;               ///< The storage that every record of the FILE section shares.
  std::vector<int> bit_items_;
  std::vector<int> handler_writes_;
  std::unordered_map<int, int> switches_;        ///< The item of each altered paragraph.
  std::unordered_map<int, int> switch_targets_;  ///< The paragraph that each value of a switch names.

  std::vector<std::string> values_;
  std::unordered_map<std::string, int> value_ids_;
  std::vector<int> success_;  ///< The status values of an OPEN that succeeded, sorted.
  int ok_status_ = -1;        ///< Also ZERO.
  int space_ = -1;

  struct ListHash {
    std::size_t operator()(const std::vector<int>& list) const;
  };
  std::vector<std::vector<int>> lists_;
  std::unordered_map<std::vector<int>, int, ListHash> list_ids_;
  int blank_ = -1;  ///< The list of the blank value alone.

  std::vector<Atom> atoms_;
  std::unordered_map<std::string, int> atom_ids_;
  std::vector<Test> tests_;
  std::vector<std::string> test_keys_;
  std::unordered_map<std::string, int> test_ids_;
  std::unordered_map<const void*, int> compiled_;  ///< By the condition node, or the WHEN clause.
  std::unordered_map<int, std::vector<int>> bits_written_;
  // Made by `finish`, by item: whether a path may know something of it, whether it lies around such an
  // item, and whether such an item lies in its storage under a second name. And whether writing it can
  // change what a path knows, once asked.
  std::vector<bool> watched_, around_watched_, watched_root_;
  std::vector<std::int8_t> may_change_;
  // Also made by `finish`: by item, the items watched below it and, of an aliased record, in it; the
  // conditions that read each item; and the watched status fields.
  std::unordered_map<int, std::vector<int>> watched_below_, watched_in_, atoms_reading_;
  std::vector<int> watched_status_;
  std::unordered_map<int, Places> forgotten_by_;
  /// By the string that the parse made for a name or a text, while no item is added.
  std::unordered_map<const PyObject*, int> known_names_;
  std::unordered_map<const PyObject*, std::vector<int>> known_texts_;
  std::unordered_map<const PyObject*, int> plain_names_;

  Places* recording_ = nullptr;
  // Where the place of each item and condition was last noted, by the number of the recording.
  mutable std::vector<std::uint32_t> item_notes_, atom_notes_;
  std::uint32_t recordings_ = 0;
  std::size_t peak_ = 0;
  std::vector<Fact> kept_;  ///< Of `join`, kept to save allocating it each time.
  // Of the items that `below` has met, by the number of its walk.
  mutable std::vector<std::uint32_t> below_marks_;
  mutable std::uint32_t below_walks_ = 0;
  FileNames* files_ = nullptr;
  Writes scratch_, inert_;
  std::deque<Writes> kept_writes_;
  const Writes& kept(Writes& writes);
  /// What statements of a class write, by the class.
  enum class Writer : std::uint8_t {
    Silent,
    Move,
    Initialize,
    Set,
    Accept,
    String,
    Unstring,
    Inspect,
    Call,
    Perform,
    Search,
    Read,
    Write,
    Rewrite,
    Delete,
    Start,
    Open,
    Close,
    Return,
    ReleaseOrSort,
    Sql,
    Cics,
    Markup,
    Operands,
    Nothing
  };
  Writer writer_of(const ASTNode& statement);
  std::unordered_map<const void*, Writer> writers_;
  std::uint32_t clock_ = 0;
};

}  // namespace fernwick

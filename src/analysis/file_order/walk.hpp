#pragma once

#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_set>
#include <variant>

#include "analysis/file_order/files.hpp"
#include "analysis/file_order/model.hpp"
#include "analysis/file_order/pool.hpp"
#include "analysis/file_order/records.hpp"
#include "models/program/program.hpp"
#include "models/statements/control.hpp"
#include "models/statements/io.hpp"
#include "models/statements/kinds.hpp"
#include "models/statements/walk.hpp"

// The walk of a PROCEDURE division in execution order, along each way through it that can run.
//
// It starts at the first paragraph after the DECLARATIVES. What stands at a point is a set of paths: each
// with one state for each file (never opened, open, closed, or not open since a test of its status said
// that its OPEN failed) and what it knows of the data from the tests it has passed and the values it has
// moved (`DataModel`). A decision sends each path into the arms that
// its facts allow, knowing in each arm what the arm's condition says; so two tests of one condition with
// nothing written in between take the same arm, and a path whose facts contradict a test does not take
// that arm. Each handler (AT END, INVALID KEY, ON EXCEPTION and the like) and its NOT form starts from the
// state before the statement. Paths whose files agree are merged, keeping what both know, so the work
// stays linear in the program; past a bound they are merged whatever their files. An arm that ends the
// program, or goes to another paragraph, takes no part in what follows the statement.
//
// A paragraph runs from what every way into it may bring: falling into it, and every GO TO that leads to
// it from anywhere, an altered one to where the ALTERs on its path sent it; when that grows, for a loop
// of GO TOs, it runs again, so that every way out of a loop is followed. A PERFORM runs its range where it
// stands; a loop, inline or out of line, runs until its state no longer grows, and one that tests a
// condition leaves with it true. A range returns at the end of its last paragraph, however control gets
// there; a PERFORM of a range that is running already is passed over, and forgets what was known of the
// data. The procedure of an XML PARSE runs as such a loop.
//
// A rule is broken where it is broken on some path: a file used while not open, opened while open, closed
// while not open, or open at the end. What a program does with a file after it saw its OPEN fail is no
// fault. On a path that merging past the bound has left with several states for one file, a rule counts
// as broken only where it is broken in all of them. A called program starts from such a path, since its
// caller chooses which of the states its returns leave it finds; there a file is left open where some path
// has it open and none closed. Each violation is listed once.
//
// Each statement is read from the tree once, before the walk, into a step that holds what the walk needs
// of it. The walk keeps its own stack, so a long chain of PERFORMs takes no room on the machine's. It
// remembers what each run of a range did, so that paragraphs that PERFORM one another many times cost no
// time that doubles with each level. A run depends on the files when it starts, on what the paths knew of
// the data that it read or wrote (its places), and, through the guard against recursion, on the ranges
// running around it. So a PERFORM of a range takes over the effect of an earlier run of it that started
// from the same files and knew the same of its places, where the paths knew alike of everything else,
// which the run carries through unchanged, and where that would not take more facts than a path
// remembers; and either the same ranges ran around it, or no range running around it made a difference to
// it and none running now would (`range_components`, and the ranges that the earlier run tried to PERFORM).
//
// The work of one walk is bounded by a limit that grows with the program. Past it the walk stops: what it
// has listed is true, but the files it leaves open are not reported, and the report says it is incomplete.
namespace fernwick {

class FileOrderWalk {
 public:
  /// The violations of one program, the files left open at the end of the walk last.
  List<FileOrderViolation> run(const CobolProgram& program);

  /// Whether the walk ran to its end.
  bool complete() const { return !stopped_; }

 private:
  /// The paths that reach a point, in the order of their files' states, no two with the same states but
  /// past the bound; none where no path leads.
  using Paths = PoolVector<Path>;
  using State = std::optional<Paths>;
  using States = PoolVector<State>;

  /// A run from one state of the files: where it is, and which ranges run around it.
  struct RunKey {
    int start, end, stack;  ///< `stack` is -1 where it does not count.
    PoolVector<int> files;

    bool operator==(const RunKey&) const = default;
  };
  struct RunKeyHash {
    std::size_t operator()(const RunKey& key) const;
  };
  /// What a run left behind.
  struct Effect {
    State returned;         ///< At the end of the range's last paragraph.
    State ran_off_end;      ///< Past the program's last paragraph.
    int lowest_dependency;  ///< The outermost running range whose running made a difference, by depth.
    std::shared_ptr<const PoolVector<std::uint64_t>> attempted;  ///< The ranges it tried to PERFORM, sorted.
    bool stands_alone;    ///< Whether no range running around it made a difference.
    bool tried_too_many;  ///< Then `attempted` is empty.
    /// What it read or wrote of the data, where nothing else of what the paths knew made a difference to
    /// it; none where anything may have.
    std::shared_ptr<const DataModel::Places> places;
    /// The most facts that a path held at once in it: of `places` alone where there are `places`.
    std::size_t peak;
  };
  /// A run remembered: what each of its paths knew when it started, of its places or of everything.
  struct Run {
    PoolVector<Facts> known;
    Effect effect;
  };
  template <class Key, class Value, class Hash = std::hash<Key>>
  using PoolMap = std::unordered_map<Key, Value, Hash, std::equal_to<>, Pooled<std::pair<const Key, Value>>>;
  using Runs = PoolMap<RunKey, PoolVector<std::shared_ptr<const Run>>, RunKeyHash>;

  /// A run of a range, or of the program from its entry (`end` -1): the paragraphs that control reaches,
  /// each with the state it may bring, and those still to run, the lowest first.
  struct RangeFrame {
    int start, end;
    std::map<int, Paths, std::less<>, Pooled<std::pair<const int, Paths>>> entries;
    std::set<int, std::less<>, Pooled<int>> pending;
    int current = -1;  ///< The paragraph that runs now.
    bool in_tail =
        false;  ///< Whether the rest of it runs as the range from `current`, which is performed too.
    State returned, ran_off_end;
    RunKey exact, lone;
    Paths entry;                 ///< The state it started from.
    DataModel::Places places;    ///< What it read or wrote of the data.
    std::size_t outer_peak = 0;  ///< The peak of the run around it, when it started.
    int depth;
    int lowest_dependency = std::numeric_limits<int>::max();
    std::unordered_set<std::uint64_t, std::hash<std::uint64_t>, std::equal_to<>, Pooled<std::uint64_t>>
        attempted;
    bool tried_too_many = false;  ///< Then `attempted` is given up, and the run is not reused elsewhere.
    bool is_program = false;
  };
  // The statements as the walk runs them, each read from the tree once, before the walk, into the pool;
  // they need no destroying.
  struct Block;
  enum class Verb : std::uint8_t { Other, Open, Close, Use, Alter, Go, Exit, Perform, SortOrMerge, XmlParse };
  /// Bodies of which one runs, or none when `may_skip`. Each path takes the bodies that the tests of an IF
  /// or EVALUATE allow it; without one, every body starts from the state before them.
  struct Choice {
    Row<Block*> bodies;
    bool may_skip = false;
    enum class Decision : std::uint8_t { None, If, Evaluate } decision = Decision::None;
    int test = -1;    ///< Of an IF; -1 where it has no condition.
    Row<int> whens;   ///< Of an EVALUATE: the test of each WHEN,
    Row<int> arm_of;  ///< and the body it selects.
  };
  /// What a statement does besides what it writes, where that is more than nothing.
  struct Detail {
    Row<Choice> choices;  ///< Of its bodies, pushed in this order.
    // OPEN and CLOSE: the files named, and those that a CLOSE ... REEL or UNIT leaves open. READ, WRITE,
    // REWRITE, DELETE and START: the file, and the rule that its use breaks. The names are kept by the walk.
    Row<const Text*> files;
    Row<std::uint8_t> keeps_open;
    Row<int> ids;  ///< Of the files, once the statement has run.
    bool ids_known = false;
    const OptText* file = nullptr;
    IOViolationKind use = IOViolationKind::ReadBeforeOpen;
    int id = -1;
    Row<std::pair<int, int>> alterations;  ///< Of an ALTER: each paragraph and its new target.
    Row<int> targets;                      ///< Of a GO TO, that it names and that exist.
    bool named = false;                    ///< Whether it names any.
    bool depending = false;
    ExitKind exit = ExitKind::Plain;
    // PERFORM: what kind, its test, its inline body and its range.
    PerformKind perform = PerformKind::Simple;
    int until = -1;
    bool test_after = false;
    Block* body = nullptr;
    Row<std::pair<int, int>> ranges;  ///< That a PERFORM, SORT, MERGE or XML PARSE runs.
  };
  struct Step {
    const ASTNode* node;  ///< In the tree, which outlives the walk.
    Verb verb = Verb::Other;
    Ending ending = Ending::None;
    Detail* detail = nullptr;
    const DataModel::Writes* writes = nullptr;  ///< Once it has run, or an OPEN once it has opened.
  };
  struct Block {
    Row<Step> steps;
  };

  /// A list of statements that runs in order: a paragraph's, or a body's.
  struct ListFrame {
    Block* block;
    std::size_t next = 0;
    int paragraph = -1;  ///< Of a paragraph's own list, which EXIT PARAGRAPH leaves.
    State exited;        ///< What EXIT PARAGRAPH brings to its end.
  };
  struct BranchFrame {
    const Choice* choice;
    std::size_t next = 0;
    States entries{};  ///< Of each body, made when the frame starts.
    State joined{};
    bool started = false;
  };
  /// A loop: an inline body, or a range, that runs until what it may leave no longer grows.
  struct LoopFrame {
    Block* body;             ///< None for a range.
    int start = 0, end = 0;  ///< The range, when there is no body.
    int until = -1;          ///< The test that ends it, before each round or, with `test_after`, after.
    bool test_after = false;
    const DataModel::Writes* varying = nullptr;  ///< What a PERFORM VARYING sets each round.
    Paths head{};
    State left{}, cycled{};  ///< What leaves it, EXIT PERFORM included, and what EXIT PERFORM CYCLE brings.
    bool started = false;
  };
  /// The procedures of a SORT or MERGE, which run one after the other as PERFORMs do.
  struct ProceduresFrame {
    Row<std::pair<int, int>> ranges;
    std::size_t next = 0;
  };
  /// Of a place that holds no frame.
  using NoFrame = std::monostate;
  using Frame = std::variant<NoFrame, RangeFrame, ListFrame, BranchFrame, LoopFrame, ProceduresFrame>;
  /// The frames, innermost last, each kept in place while others are pushed; the place of one popped is
  /// used again.
  class Frames {
   public:
    void push_back(Frame&& frame) {
      if (size_ == places_.size()) {
        places_.push_back(std::make_unique<Frame>(std::move(frame)));
      } else {
        *places_[size_] = std::move(frame);
      }
      ++size_;
    }
    void pop_back() { *places_[--size_] = Frame(); }
    Frame& back() { return *places_[size_ - 1]; }
    /// The `i`th from the innermost.
    Frame& inward(std::size_t i) { return *places_[size_ - 1 - i]; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() {
      while (size_ > 0) pop_back();
    }

   private:
    std::vector<std::unique_ptr<Frame>> places_;
    std::size_t size_ = 0;
  };

  /// A range by its first and last paragraph, as one number.
  static std::uint64_t range_id(int start, int end) {
    return static_cast<std::uint64_t>(start) << 32 | static_cast<std::uint32_t>(end);
  }
  /// The statements that a GO TO may lead to, first one first.
  static std::vector<Text> targets_of(const GoStatement& go);

  // Collecting the procedures.
  void collect(const CobolDivision& division);
  void add_paragraph(const Ref<CobolParagraph>& paragraph, int section_end, bool in_declaratives);
  void map_performs();
  std::optional<std::pair<int, int>> resolve(const Text& target, const OptText& thru);
  int first_index(const Text& name);
  int last_index(const Text& name);
  /// A name in upper case, in `buffer` where it is not already.
  static std::string_view upper(const Text& name, std::string& buffer);

  // The walk; each step works on the innermost frame.
  void walk_from(int start, const Paths& state, bool quiet);
  void drive();
  void step(RangeFrame& frame);
  void step(ListFrame& frame);
  void step(BranchFrame& frame);
  void step(LoopFrame& frame);
  void step(ProceduresFrame& frame);
  void step(NoFrame&) {}
  void execute(Step& step);
  void push_choices(const Detail& detail);
  States split(BranchFrame& frame);
  /// The paths for which a test fails and those for which it holds, each knowing it.
  std::pair<State, State> split(const Paths& paths, int test);
  PoolVector<int> targets_of_go(const Detail& go, int paragraph);
  void enter(RangeFrame& frame, int paragraph, const Paths& state);
  void reach_end(RangeFrame& frame, int paragraph, const State& state);
  RangeFrame* innermost_range();
  void begin_range(int start, int end);
  void end_range(RangeFrame& frame);
  /// A run of the range from the state where the walk stands that may be taken over, and the facts that the
  /// paths know outside its places.
  const Run* find_run(const Runs& runs, const RunKey& key, std::uint64_t range, bool alone,
                      std::size_t& carried);
  void take_over(const Effect& effect, bool on_same_path, std::size_t carried);
  /// Whether the paths know the same of everything but `places`.
  bool carry_alike(const Paths& paths, const DataModel::Places& places) const;
  void remember(Runs& runs, RunKey key, const std::shared_ptr<const Run>& run);
  bool stands_alone_here(const Effect& effect, std::uint64_t range);
  void note_attempts(RangeFrame& frame, std::span<const std::uint64_t> ranges, bool too_many);
  int stack_id(int start, int end);
  void spend(std::size_t units);

  // The paths.
  bool join_into(State& into, const State& from);
  bool join_paths(Paths& into, const Paths& from);
  bool add_path(Paths& into, Path path);
  /// Merges the paths whose files came to agree.
  void settle(Paths& paths);
  /// One path on which each file may be whatever it is on any of them, knowing nothing.
  Path merged(const Paths& paths) const;

  // Reading the statements.
  /// What a class of statement is to the walk.
  struct Class {
    Verb verb = Verb::Other;
    bool may_end = false;  ///< Whether one of it may end the program.
  };
  /// A statement met while reading a paragraph, and the lists it holds, each read into a block.
  struct Reading {
    const Ref<ASTNode>& statement;
    std::vector<Body> bodies;
    PoolVector<Block*> blocks;
  };
  const Class& class_of(nb::handle node);
  Step describe(const Reading& reading);
  Block* block_in(const Reading& reading, const OptNodes& list);
  /// What a detail holds in rows, while it is read.
  struct Draft {
    std::vector<Choice> choices;
    std::vector<const Text*> files;
    std::vector<std::uint8_t> keeps_open;
    std::vector<std::pair<int, int>> alterations, ranges;
    std::vector<int> targets;
  };
  void compile_choices(const ASTNode& statement, const Reading& reading, Draft& draft);
  void compile_io(const ASTNode& statement, Detail& detail, Draft& draft);

  // The rules.
  void open(Step& step, Detail& detail);
  void close(const Step& step, Detail& detail);
  void check_open(const Step& step, Detail& detail);
  /// `ending`: the statement that ends the run, or null at the end of the program.
  void report_left_open(const Paths& paths, const ASTNode* ending);
  /// Once for each rule, file and statement (`statement` null: the end of the program).
  void report(IOViolationKind kind, const Text& file, const ASTNode* statement, std::string message);
  RunKey key_of(int start, int end, int stack, const Paths& state) const;

  Pool pool_;  ///< First, so that it goes last.
  std::vector<Ref<CobolParagraph>> linear_;
  std::vector<bool> declarative_;
  std::vector<int> section_end_;  ///< Of each paragraph, the last paragraph of its section, or itself.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  /// By name in upper case: the first and the last paragraph of a section, or a paragraph twice.
  PoolMap<PoolString, std::pair<int, int>, NameHash> procedures_;
  std::unordered_map<int, std::vector<int>> altered_;  ///< By paragraph: where ALTERs send its GO TO.

  FileNames files_;
  DataModel model_;
  bool merged_ = false;  ///< Whether paths with different files were merged past the bound.
  State current_;        ///< The state where the walk stands; none on no path.
  List<FileOrderViolation> found_;
  std::unordered_set<std::string> listed_;
  State walk_end_;       ///< Past the program's last paragraph, over every run.
  State returned_;       ///< At GOBACK, EXIT PROGRAM and past the last paragraph: what a caller gets back.
  bool quiet_ = false;   ///< Whether rules broken are not listed.
  bool called_ = false;  ///< Whether it is a called program, whose files stay open between calls.

  std::unordered_map<const PyTypeObject*, Class> classes_;
  std::deque<Text> texts_;
  std::deque<OptText> names_;  ///< Of the files that the steps name.
  /// A new block of `count` steps, or a new detail, in the pool.
  Block* new_block(std::size_t count);
  Detail* new_detail(const Detail& detail);
  std::vector<Block*> paragraph_blocks_;  ///< By paragraph.
  Block empty_;
  Frames frames_;
  std::vector<RangeFrame*> running_frames_;  ///< Outermost first.
  std::vector<int> stack_ids_{0};  ///< One for each prefix of `running_frames_`, the empty one first.
  Kept<PoolMap<std::uint64_t, int>> running_;  ///< The depth of each running range.
  Kept<PoolMap<RunKey, int, RunKeyHash>> stack_tree_;
  Kept<PoolMap<std::uint64_t, int>> component_of_;  ///< Of each range that a PERFORM names.
  std::vector<int> running_in_component_;
  int running_elsewhere_ = 0;  ///< Running ranges of no known component.
  /// By the path of running ranges; by the state alone, for runs that stand alone.
  Kept<Runs> exact_runs_, lone_runs_;

  std::size_t work_ = 0, work_limit_ = 0;
  bool stopped_ = false;
};

}  // namespace fernwick

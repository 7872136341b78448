#pragma once

#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <variant>

#include "analysis/file_order/files.hpp"
#include "analysis/file_order/records.hpp"
#include "models/program/program.hpp"

// The walk of a PROCEDURE division in approximate execution order, with the files open at each point.
//
// It starts at the first paragraph after the DECLARATIVES and runs each paragraph's statements in order:
// it falls through into the next paragraph, follows a GO TO that stands at a paragraph's top level, runs
// the paragraphs of an out-of-line PERFORM where the PERFORM stands, and stops at a GOBACK, STOP RUN or
// EXIT PROGRAM at a paragraph's top level. It does not fork at a branch: the statements of every arm, and
// those of every handler, act on the one set of open files in the order they stand in the tree. A chain
// runs each paragraph at most once, and a PERFORM range that is already running is not entered again.
// Where a loop of GO TOs brings the chain back to a paragraph it has run, the walk ends without knowing
// where the loop is left, so the files open at that point are not reported as left open.
//
// The walk keeps its own stack, so a long chain of PERFORMs takes no room on the machine's. It also
// remembers what each run of a PERFORM range did, so that paragraphs that PERFORM one another many times
// do not cost time that doubles with each level. A run depends on the files open and closed when it
// starts and, through the guard against recursion, on the ranges running around it. So a PERFORM of a
// range takes over the effect of an earlier run of it (its violations are listed again and its final
// state is taken over) when the earlier run started from the same files, and either the same ranges ran
// around it, or no range running around it made a difference to it and none running now would. The
// last is plain where no range running now could lead back to the one performed (`range_components`);
// elsewhere it is told by the ranges that the earlier run tried to PERFORM.
//
// The work of one walk is bounded (`limits::file_order_work`: a unit is one statement or expression met,
// one PERFORM, one violation listed again, or one range compared). Past the bound, a violation is listed
// only the first time it is found, and a PERFORM of a range that has run from the same open and closed
// files, whatever else was running, takes the effect of that run. Past twice the bound, a PERFORM whose
// effect is not known is passed over; past four times, the walk stops where it is and reports nothing
// more, not even the files it leaves open.
namespace fernwick {

class FileOrderWalk {
 public:
  /// The violations of one program, the files left open at the end of the walk last.
  List<FileOrderViolation> run(const CobolProgram& program);

  /// Whether the work bound cut the walk short.
  bool was_cut() const { return budget_ != Budget::Exact; }

 private:
  enum class Outcome { Fall, GoTo, Stop };
  enum class Budget { Exact, Cut, NoNewRuns, Spent };

  /// A run from one state: where it is, which ranges run around it, and the state of the files.
  struct RunKey {
    int start, end, stack;  ///< `stack` is -1 where it does not count.
    std::vector<int> files;

    bool operator==(const RunKey&) const = default;
  };
  struct RunKeyHash {
    std::size_t operator()(const RunKey& key) const;
  };
  /// What a run left behind: the state of the files, and the violations it listed (a span of `found_`).
  struct Effect {
    std::vector<int> files;
    bool terminated;
    std::size_t first_violation, end_violation;
    int lowest_dependency;  ///< The outermost running range whose running made a difference, by depth.
    std::shared_ptr<const std::vector<std::uint64_t>> attempted;  ///< The ranges it tried to PERFORM, sorted.
    bool stands_alone;    ///< Whether no range running around it made a difference.
    bool tried_too_many;  ///< Then `attempted` is empty.
  };

  /// Identities of nodes met in one statement. Most statements have few, so they are searched in a row.
  class NodeSet {
   public:
    bool insert(PyObject* node);

   private:
    std::vector<PyObject*> few_;
    std::unordered_set<PyObject*> many_;
  };

  struct ChainFrame {
    int index;
    std::vector<bool> ran;
    bool waiting = false;
  };
  struct RangeFrame {
    int start, end, index;
    std::vector<bool> ran;
    RunKey exact, loose;
    std::size_t first_violation;
    int depth;
    int lowest_dependency = std::numeric_limits<int>::max();
    std::unordered_set<std::uint64_t> attempted;
    bool tried_too_many = false;  ///< Then `attempted` is given up, and the run is not reused elsewhere.
    bool waiting = false;
  };
  struct ParagraphFrame {
    Nodes statements;
    std::size_t next = 0;
    bool stopping = false;
  };
  struct StatementFrame {
    NodeSet met;
    std::vector<nb::object> pending;  ///< The statement and those nested in it still to run, the next last.
  };
  using Frame = std::variant<ChainFrame, RangeFrame, ParagraphFrame, StatementFrame>;

  // Collecting the procedures.
  void collect(const CobolDivision& division);
  void add_paragraph(const Ref<CobolParagraph>& paragraph, bool in_declaratives);
  void map_performs();
  std::optional<std::pair<int, int>> resolve(const Text& target, const OptText& thru);
  int first_index(const std::string& name) const;
  int last_index(const std::string& name) const;
  const std::string& upper(const Text& name);

  // The walk; each step works on the innermost frame.
  void drive();
  void step(ChainFrame& frame);
  void step(RangeFrame& frame);
  void step(ParagraphFrame& frame);
  void step(StatementFrame& frame);
  void begin_paragraph(int index);
  void end_paragraph(Outcome outcome, std::string target = {});
  void begin_perform(const Text& target, const OptText& thru);
  void end_range(RangeFrame& frame);
  void take_over(const Effect& effect, bool on_same_path);
  bool stands_alone_here(const Effect& effect, std::uint64_t range);
  void note_attempts(RangeFrame& frame, std::span<const std::uint64_t> ranges, bool too_many);
  void apply(const Effect& effect);
  int stack_id(int start, int end);
  void spend(std::size_t units);

  // The rules.
  void dispatch(nb::handle node);
  void open(const ASTNode& node, const std::vector<Text>& files);
  void close(const ASTNode& node, const std::vector<Text>& files);
  void check_open(const ASTNode& node, const OptText& file, IOViolationKind kind);
  void program_end(const ASTNode& node);
  void report(IOViolationKind kind, const Text& file, Location location, std::string message);

  std::vector<Ref<CobolParagraph>> linear_;
  std::vector<bool> declarative_;
  std::unordered_map<std::string, int> first_, last_;
  std::unordered_map<std::string, std::string> upper_;

  FileStates files_;
  List<FileOrderViolation> found_;
  bool terminated_ = false;
  bool ended_in_loop_ = false;

  std::deque<Frame> frames_;
  Outcome outcome_ = Outcome::Fall;
  std::string goto_target_;

  std::vector<RangeFrame*> running_frames_;  ///< Outermost first.
  std::vector<int> stack_ids_{0};  ///< One for each prefix of `running_frames_`, the empty one first.
  std::unordered_map<std::uint64_t, int> running_;  ///< The depth of each running range.
  std::unordered_map<RunKey, int, RunKeyHash> stack_tree_;
  std::unordered_map<std::uint64_t, int> component_of_;  ///< Of each range that a PERFORM names.
  std::vector<int> running_in_component_;
  int running_elsewhere_ = 0;  ///< Running ranges of no known component.
  /// By the path of running ranges; by the files alone, for runs that stand alone; by the files alone.
  std::unordered_map<RunKey, Effect, RunKeyHash> exact_runs_, lone_runs_, loose_runs_;

  std::size_t work_ = 0;
  Budget budget_ = Budget::Exact;
  std::unordered_set<std::string> listed_;  ///< Past the bound, what `found_` holds.
};

}  // namespace fernwick

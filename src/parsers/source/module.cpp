/*
 * Turns COBOL text into program trees. parse_cobol tokenizes the text, has prepare_tokens yield
 * the directives, and hands both to a SourceParser, which reads one program after another,
 * choosing the parser of each division by what stands at the cursor. The programs go into a
 * ProgramRow, which nests them as their END PROGRAM lines arrive; what is left in the row is the
 * top level. Errors gather in one ParserHost and are put in the order of the text before they are
 * raised or returned.
 */
#include <ranges>

#include "lexer/lexer.hpp"
#include "models/program/program.hpp"
#include "parsers/divisions/base.hpp"
#include "parsers/source/directives.hpp"

namespace fernwick {
namespace {

struct ParseResult {
  Ref<CobolProgram> ast;
  List<CobolProgram> programs;
  List<Any> errors;
  List<Text> warnings;

  static constexpr auto fields =
      Fields{field("ast", &ParseResult::ast), field("programs", &ParseResult::programs),
             field("errors", &ParseResult::errors).typed("list[fernwick.core.exceptions.ParseError]"),
             field("warnings", &ParseResult::warnings)};
};

// Whether one program contains the next shows only when its END PROGRAM arrives, so they wait in a row.
class ProgramRow {
 public:
  bool has_open_program() const { return !open_.empty(); }

  void add(const Ref<CobolProgram>& program) {
    // Holds the index that the new entry is about to get. The indexes therefore ascend, with the
    // innermost open program last, and close() relies on that.
    open_.push_back(row_.size());
    row_.push_back({program});
  }

  // Closes the nearest open program of that name, or else the last one. All that came after it is inside it.
  void close(const Token& name, ParserHost& host) {
    const auto searched = open_.rbegin() + std::min<std::ptrdiff_t>(std::ssize(open_), limits::nesting);
    auto found = std::find_if(open_.rbegin(), searched, [&](std::size_t i) {
      return row_[i].program->name().upper() == name.value.upper();
    });
    if (found == searched) {
      host.error(concat("END PROGRAM ", describe(name), " names no open program"), name.location);
      if (open_.empty()) return;
      found = open_.rbegin();
    }
    const std::size_t index = *found;
    // base() points one past the element found, hence the - 1. Programs opened after it are closed
    // with it, even without an END PROGRAM of their own.
    open_.erase(found.base() - 1, open_.end());

    int depth = 0;
    // Later entries already hold their own contents, so one step is enough. With A, B and C in the
    // row, END PROGRAM C leaves C at depth 0, END PROGRAM B takes in C and gives B 1, and END
    // PROGRAM A takes in B and gives A 2.
    for (std::size_t i = index + 1; i < row_.size(); ++i) depth = std::max(depth, row_[i].depth + 1);
    if (depth > limits::nesting) {
      // The row stays as it is, so these programs remain side by side, and no later END PROGRAM
      // can reopen the question.
      open_.clear();
      return host.error("Programs are nested too deeply", name.location);
    }
    for (std::size_t i = index + 1; i < row_.size(); ++i)
      row_[index].program->add_contained_program(row_[i].program);
    row_[index].depth = depth;
    // The contained programs leave the row only after their parent has taken them. The parent
    // stays, so a row never becomes empty again.
    row_.resize(index + 1);
  }

  List<CobolProgram> programs() const {
    List<CobolProgram> programs;
    for (const Entry& entry : row_) programs.append(entry.program);
    return programs;
  }

 private:
  struct Entry {
    Ref<CobolProgram> program;
    int depth = 0;
  };
  std::vector<Entry> row_;
  std::vector<std::size_t> open_;
};

class SourceParser {
 public:
  SourceParser(const Ref<ParserHost>& host, const Ref<LexemeCursor>& tokens,
               std::vector<Directive> directives)
      : host_(*host),
        cursor_(tokens.ptr()),
        in(cursor_),
        directives_(std::move(directives)),
        identification_(make<IdentificationDivisionParser>(host)),
        others_{make<EnvironmentDivisionParser>(host), make<DataDivisionParser>(host),
                make<ProcedureDivisionParser>(host)} {
    tokens->context = make<ParseContext>(host, Any(), host->known_names());
    host_.reading = tokens.get();
  }
  // Runs when run() throws as well, so that the host, which outlives this parser, keeps no plain
  // pointer to its cursor.
  ~SourceParser() { host_.reading = nullptr; }
  // The destructor of a copy would clear the host's pointer while the other object still reads.
  SourceParser(const SourceParser&) = delete;
  SourceParser& operator=(const SourceParser&) = delete;

  // {program | END PROGRAM name .}...
  List<CobolProgram> run() {
    ProgramRow row;
    // The body runs before the test, so even an empty text yields one program. parse_cobol takes
    // the front of the list on the strength of that.
    do {
      // Names last as long as a program that may contain the next one is open.
      if (!row.has_open_program()) host_.forget_names();
      row.add(read_program());
      while (in.accept_phrase(Word::End, Word::Program)) {
        // Where the name is left out, the word PROGRAM stands in for it and gives the error its
        // place.
        row.close(in.peek() && !in.at(Word::Period) ? in.take() : cursor_.previous(), host_);
        while (in.accept(Word::Period)) continue;
      }
    } while (in.peek() && (skip_to_division("IDENTIFICATION DIVISION"), in.peek()));
    return row.programs();
  }

 private:
  DivisionParser* other_parser() {
    const auto found =
        std::ranges::find_if(others_, [&](const auto& parser) { return parser->can_parse(cursor_); });
    return found == others_.end() ? nullptr : found->get();
  }

  void skip_to_division(std::string_view expected) {
    const auto at_division = [&] { return identification_->can_parse(cursor_) || other_parser(); };
    if (at_division()) return;
    // One error stands for the whole stretch that is skipped.
    host_.errors.append(in.error_for(expected));
    while (in.peek() && !at_division()) in.take();
  }

  Ref<CobolProgram> read_program() {
    const bool lacks_identification = other_parser();
    // The cursor is at a division in this case, so skip_to_division returns at once and adds no
    // second error.
    if (lacks_identification) host_.errors.append(in.error_for("IDENTIFICATION DIVISION"));
    skip_to_division("IDENTIFICATION DIVISION");

    const std::size_t start = in.mark();
    auto program = make<CobolProgram>(""_t, in.peek() ? in.peek().location : Location(1, 1));
    // Each program gets a set of its own. The tree receives a reference to it here, and
    // read_division and note_references fill it afterwards.
    names_ = nb::set();
    program->referenced_names = names_;

    if (identification_->can_parse(cursor_)) {
      const auto division = read_division(*identification_, *program);
      program->program_name = text_or_none(division->metadata.get("program_id"_t)).or_else(""_t);
    }
    // The order of the divisions is not checked. IDENTIFICATION is not among these parsers, so its
    // next header ends the program.
    while (DivisionParser* parser = other_parser()) {
      // A second division of one kind would hide the first, so it begins another program.
      if (program->get_division(in.peek().text().upper())) break;
      read_division(*parser, *program);
    }
    note_references(start);
    return program;
  }

  Ref<CobolDivision> read_division(DivisionParser& parser, CobolProgram& program) {
    const auto division = ref_if<CobolDivision>(parser.parse(cursor_));
    program.add_division(division);
    // A directive belongs to the division that was being read when its position was passed. If two
    // divisions end at marks 40 and 90, one at 55 goes to the second. The index never moves back,
    // so the directives must be sorted by position.
    for (; next_directive_ < directives_.size() && directives_[next_directive_].position <= cursor_.mark();
         ++next_directive_) {
      const Directive& directive = directives_[next_directive_];
      for (const Text& word : directive.words) names_.add(word);
      // The words of a directive count as references either way; only one with a member is listed
      // as unexpanded.
      if (directive.member.is_none()) continue;
      program.unexpanded_members.append(
          {{"name"_t, directive.member}, {"division"_t, division->name}, {"line"_t, directive.line}});
    }
    return division;
  }

  // Every name but the one that follows the level number of an entry.
  void note_references(std::size_t start) {
    for (std::size_t i = start; i < cursor_.mark(); ++i) {
      const Token& token = cursor_.consumed(i);
      if (token.type != TokenType::Identifier) continue;
      // In `. 05 TOTAL` the name is left out, while in `REDEFINES TOTAL` it is added. The two
      // tokens looked back at may lie before start.
      const bool defines = i >= 2 && cursor_.consumed(i - 1).type == TokenType::LevelNumber &&
                           cursor_.consumed(i - 2).is(Word::Period, Word::EndExec);
      if (!defines) names_.add(nb::handle(token.value.ptr()));
    }
  }

  ParserHost& host_;
  Cursor cursor_;
  // Must be declared after cursor_, from which it is built, because members are initialized in
  // this order.
  Reader in;
  const std::vector<Directive> directives_;
  std::size_t next_directive_ = 0;
  nb::set names_;
  Ref<IdentificationDivisionParser> identification_;
  std::array<Ref<DivisionParser>, 3> others_;
};

// Invalid tokens are found before anything else is parsed, but a reader expects the order of the text. An
// error that was recorded without a place, past the parse's own channels, stands at the end.
List<Any> in_source_order(const List<Any>& errors, const Location& end) {
  using Place = std::pair<int, int>;
  // A number that is None counts as 0 and so sorts first.
  const auto number = [](const Any& error, const Text& name) {
    return from_python<std::optional<int>>(attribute_of(error, name).get()).value_or(0);
  };
  std::vector<std::pair<Place, Any>> located;
  for (const Any& error : errors) {
    locate(error, end);
    located.emplace_back(Place{number(error, "line_number"_t), number(error, "column"_t)}, error);
  }
  // Stable, so errors at one place keep the order in which they were recorded.
  std::ranges::stable_sort(located, {}, &std::pair<Place, Any>::first);
  return List<Any>::of(std::views::values(located));
}

Ref<ParseResult> parse_cobol(const Text& source, ErrorRecoveryMode error_recovery) {
  const CollectorPause pause;
  // Python code has no way into a parse, so each node of its trees is one that it made.
  const std::uint64_t made_before = ASTNode::made();
  const auto host = make<ParserHost>(error_recovery);
  std::vector<Token> tokens = tokenize(source);
  std::vector<Directive> directives = prepare_tokens(tokens, *host);
  const auto last =
      std::ranges::find_if(tokens | std::views::reverse, [](const Token& t) { return !t.is_filler(); });
  // Copied now, because the tokens are moved into the cursor below. A text of nothing but filler
  // gets a default location.
  const Location end = last == std::ranges::end(tokens | std::views::reverse) ? Location() : last->location;

  List<CobolProgram> programs;
  // An exception is held back here so that the errors recorded before it can still be sorted and
  // looked at.
  const Any raised = error_of([&] {
    programs = SourceParser(host, make<LexemeCursor>(std::move(tokens)), std::move(directives)).run();
  });
  const List<Any> errors = in_source_order(host->errors, end);
  // The earliest error in the text takes precedence over the exception that stopped the parse.
  if (error_recovery == ErrorRecoveryMode::FailFast && !errors.empty()) throw_exception(errors.front().get());
  // Applies in each recovery mode: an exception that escaped the parse leaves no partial result.
  if (!raised.is_none()) throw_exception(raised.get());
  // However large the trees are, collections that run while the caller holds them do not search them.
  for (const Ref<CobolProgram>& program : programs) program->freeze(made_before);
  return make<ParseResult>({programs.front(), programs, errors, host->warnings});
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_source, module) {
  module.doc() = "From source text to program trees.";
  import_modules({"fernwick.core.lexeme_cursor", "fernwick.parsers.divisions.identification",
                  "fernwick.parsers.divisions.environment", "fernwick.parsers.divisions.data",
                  "fernwick.parsers.divisions.procedure"});

  bind_record<ParseResult>(
      module, "ParseResult",
      "The top-level `programs` of a text, the first of which is `ast`, with `errors` and `warnings`.");
  module.def("parse_cobol", &parse_cobol, "source"_a, nb::kw_only(),
             "error_recovery"_a = ErrorRecoveryMode::CollectAll,
             "Parse COBOL source text. Under FAIL_FAST the first error is raised; otherwise the result lists "
             "them all.");
}

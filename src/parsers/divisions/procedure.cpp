/*
 * Builds the tree of the PROCEDURE DIVISION. `parse` hangs the statement registry and a context on
 * the cursor, then a Builder made for that one run walks the tokens, sorting them into sentence
 * ends, headers and statements. The Builder remembers the open section and paragraph, and each
 * statement goes into that paragraph, or into an implicit one if none is open. A statement that
 * fails is handed to the recovery handler, after which the walk goes on from wherever that
 * stopped. Opening paragraphs get their final names last, when all others are known.
 */
#include <unordered_set>

#include "parsers/divisions/base.hpp"
#include "parsers/divisions/division_salvage.hpp"
#include "parsers/divisions/verb_catalog.hpp"
#include "parsers/statements/exec_block.hpp"
#include "parsers/statements/using_phrase.hpp"

namespace fernwick {

using enum Word;

// Reads one PROCEDURE division, and knows where in it the next statement belongs.
class ProcedureDivisionParser::Builder {
 public:
  Builder(ProcedureDivisionParser& parser, Cursor& cursor)
      : parser_(parser),
        host_(*parser.host),
        in(cursor),
        recovery_{parser.self()},
        division_(parser.begin(in)) {}

  Ref<CobolDivision> run() {
    in.recovering([&] { read_header(); });
    parser_.require_period(in);

    while (in.peek() && !is_division_end(in.cursor)) {
      check_interrupt();
      if (in.accept(Period)) {
        end_sentence();
      } else if (is_verb(in.peek().word) || !read_structure()) {
        // Verbs come straight here; other words do so only once `read_structure` has turned them
        // down. One pass must consume at least one token, or the loop would not end.
        read_statement();
      }
    }
    // An EXEC block is closed by END-EXEC, so no period is demanded after it.
    if (!in.cursor.previous().is(Period) && last_statement_ && !in.cursor.previous().is(EndExec)) {
      host_.add_warning(
          Text(concat("Missing period after the last statement", at_line(in.cursor.previous()))));
    }
    name_opening_paragraph();
    return division_;
  }

 private:
  // [USING argument...] [RETURNING identifier]
  void read_header() {
    if (in.accept(Using)) {
      List<Text> names;
      read_using_phrase(in, [&](const Text& name, const Text&) { names.append(name); });
      division_->metadata.set("using"_t, names);
    }
    if (in.accept(Returning)) division_->metadata.set("returning"_t, in.data_name());
  }

  // DECLARATIVES . | END DECLARATIVES . | name SECTION [priority] . | name .
  bool read_structure() {
    Cursor& cursor = in.cursor;
    const bool opens_declaratives = in.accept(Declaratives);
    if (opens_declaratives || in.accept_phrase(End, Declaratives)) {
      parser_.require_period(in);
      in_declaratives_ = opens_declaratives;
      // Both are dropped so that nothing after the marker lands in a section from before it.
      // Statements that follow without a header get a new implicit paragraph.
      section_ = nullptr;
      paragraph_ = nullptr;
      return true;
    }
    // Recovery that stopped at a header has said why.
    if (!is_paragraph_or_section_start(cursor) ||
        !(cursor.previous().is(Period, EndExec) || in.mark() == resumed_at_ || in.at_lost_header() ||
          is_section_marker_next()))
      return false;

    // A header closes the sentence before it even where the period is missing.
    end_sentence();
    const Token& name = in.peek();
    if (is_section_marker_next()) {
      section_ = parser_.begin_section(in, *division_, name.text());
      mark_if_declarative(*section_);
      paragraph_ = nullptr;
    } else {
      begin_paragraph(in.take().text(), name.location);
    }
    return true;
  }

  // A name with a period directly behind it is never taken as a section here, whatever comes next.
  bool is_section_marker_next() { return is_section_marker(in.cursor) && !in.cursor.peek(1).is(Period); }

  void mark_if_declarative(ASTNode& procedure) const {
    if (in_declaratives_) procedure.metadata.set("is_declarative"_t, true);
  }

  void begin_paragraph(const Text& name, const Location& at) {
    paragraph_ = make<CobolParagraph>(name, at);
    mark_if_declarative(*paragraph_);
    section_ ? section_->add_paragraph(paragraph_) : division_->add_paragraph(paragraph_);
  }

  void add(const Ref<ASTNode>& statement) {
    if (!paragraph_) {
      // Inside a section the implicit paragraph borrows the section's name and location. Outside
      // one, MAIN is provisional, and the paragraph is noted for `name_opening_paragraph` to
      // rename.
      begin_paragraph(section_ ? section_->name : OptText("MAIN"_t),
                      section_ ? section_->location : statement->location);
      paragraph_->metadata.set("is_implicit"_t, true);
      if (!section_) opening_paragraphs_.push_back(paragraph_);
    }
    paragraph_->add_statement(statement);
    last_statement_ = statement;
    // A statement may have consumed its own period, which the loop in `run` then never sees.
    if (in.cursor.previous().is(Period)) end_sentence();
  }

  // NEXT SENTENCE needs to know where it leads, and the tree has no other trace of sentences.
  void end_sentence() {
    // The flag is cleared even when there is no statement to mark, so it cannot leak into a later
    // sentence. Only sentences in which it was set get a mark, on the last statement added.
    if (std::exchange(host_.saw_next_sentence, false) && last_statement_)
      last_statement_->metadata.set("ends_sentence"_t, true);
  }

  void read_statement() {
    const Token& first = in.peek();
    const std::size_t start = in.mark();
    try {
      if (const Ref<ASTNode> statement = try_parse_nested_statement(in.cursor)) return add(statement);
      skip_unknown();
    } catch (const nb::python_error& error) {
      // Running out of memory or of stack, and Ctrl-C, are no fault of the statement.
      if (!error.matches(PyExc_Exception) || error.matches(PyExc_MemoryError) ||
          error.matches(PyExc_RecursionError))
        throw;
      const nb::object failure =
          is_parse_error(error) ? nb::borrow(error.value()) : wrap_unexpected(error.value(), first.location);
      // A parser can fail before it consumes anything. Taking one token here keeps `run` from
      // meeting the same one again.
      if (in.cursor.mark() == start) in.take();
      // Recovery stops behind a period, so it must not start where the statement's own tokens have run out.
      if (is_division_end(in.cursor) && host_.error_recovery == ErrorRecoveryMode::CollectAll)
        return host_.add_error(failure);
      recovery_.handle_statement_error(failure, first, in.cursor);
      // Lets `read_structure` accept a header at exactly this position, although no period or
      // END-EXEC precedes it.
      resumed_at_ = in.mark();
    }
  }

  void skip_unknown() {
    const Token& first = in.peek();
    if (is_stray_marker(first.word)) {
      host_.error(concat(describe(first), " belongs to no open statement"), in.take().location);
      return;
    }
    recovery_.warn_unsupported_statement(first);
    if (first.is(Exec) && in.ahead(1)) {
      // Constructed only to move the reader through the block; the result is dropped.
      ExecBlock{in};
      return;
    }
    // A word that starts no known phrase may give length 0, yet one token has to go for the parse
    // to advance.
    const int length = std::max(1, in.peek_phrase().length);
    for (int i = 0; i < length; ++i) in.take();
    in.skip_to_boundary();
  }

  // The statements before the first paragraph go by the name MAIN, unless the program has a use for it.
  void name_opening_paragraph() {
    if (opening_paragraphs_.empty()) return;
    // The provisional names are cleared first, or they would count as taken by the program itself.
    for (const auto& paragraph : opening_paragraphs_) paragraph->paragraph_name = {};
    std::unordered_set<Text> taken;
    const auto note = [&](const List<CobolParagraph>& paragraphs) {
      // Compared in upper case, so a paragraph written `main` also takes the name MAIN.
      for (const auto& paragraph : paragraphs) taken.insert(paragraph->paragraph_name.upper());
    };
    note(division_->paragraphs);
    for (const auto& section : division_->section_nodes()) {
      taken.insert(section->name.upper());
      note(section->paragraphs);
    }
    int number = 1;
    for (const auto& paragraph : opening_paragraphs_) {
      // If the program has its own MAIN, the first opening paragraph becomes MAIN-2 and a second
      // one MAIN-3. If not, they become MAIN and MAIN-2. Each insertion also reserves the name
      // against the next round.
      Text name = "MAIN"_t;
      while (!taken.insert(name).second) name = Text(concat("MAIN-", ++number));
      paragraph->paragraph_name = paragraph->own_section_name = name;
    }
  }

  ProcedureDivisionParser& parser_;
  ParserHost& host_;
  // Must stay declared above `division_`, whose initializer reads through it: members are
  // initialized in the order of declaration.
  Reader in;
  const StatementRecoveryHandler recovery_;

  Ref<CobolDivision> division_;
  Ref<CobolSection> section_;
  Ref<CobolParagraph> paragraph_;
  Ref<ASTNode> last_statement_;
  std::vector<Ref<CobolParagraph>> opening_paragraphs_;
  bool in_declaratives_ = false;
  // The initial value matches no position, so nothing counts as resumed before the first recovery.
  std::size_t resumed_at_ = SIZE_MAX;
};

ProcedureDivisionParser::ProcedureDivisionParser(Ref<ParserHost> owner)
    : DivisionParser(std::move(owner)), statement_registry(create_statement_registry()) {}

Ref<ASTNode> ProcedureDivisionParser::parse(Cursor& cursor) {
  // Has to happen before the Builder runs, because nested statements are parsed with nothing but
  // the cursor passed along.
  nb::setattr(cursor.object(), "context",
              make<ParseContext>(host, statement_registry, host->known_names()).to_python());
  nb::setattr(cursor.object(), "_registry", statement_registry.to_python());
  return Builder(*this, cursor).run();
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_divisions_procedure, module) {
  module.doc() = "The parser of the PROCEDURE DIVISION.";
  import_modules({"fernwick.parsers.divisions.division_salvage", "fernwick.parsers.divisions.verb_catalog"});
  bind_division_parser<ProcedureDivisionParser>(module, "ProcedureDivisionParser",
                                                "Parser for the PROCEDURE DIVISION.");
}

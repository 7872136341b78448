/*
 * Turns the DATA DIVISION into a tree of sections, file descriptions and data items.
 * `DataDivisionParser::parse` chooses a reader by the first tokens of each entry, and `Hierarchy`
 * hangs the result below the right group. A supported section header replaces the whole
 * `Hierarchy`, so neither open groups nor a file description carry over into the next section.
 * Names are declared to the host as the entries are read.
 */
#include "parsers/divisions/base.hpp"
#include "parsers/divisions/data_clauses.hpp"
#include "parsers/divisions/record_layout.hpp"
#include "parsers/statements/exec_block.hpp"

namespace fernwick {
namespace {

using enum Word;

constexpr int renames_level = 66, independent_level = 77, constant_level = 78, condition_level = 88;

bool at_section(Reader& in) { return in.ahead(1).is(Section); }

// Hangs each entry of a section below the right group.
class Hierarchy {
 public:
  Hierarchy() = default;
  Hierarchy(Ref<CobolSection> section, ParserHost& host) : section_(std::move(section)), host_(&host) {}

  // False until a section is open; `current` in `parse` tests this before it hands the hierarchy
  // out.
  explicit operator bool() const { return host_; }

  // EXEC SQL stands between entries without being part of any.
  void add_statement(const Ref<ASTNode>& statement) { attach(*section_, statement); }

  void add_file(const Ref<CobolFileDescription>& file) {
    attach(*section_, file);
    file_ = file;
    // Without this, a record that starts at 05 after a second FD would hang below an 01 of the
    // file before it.
    open_.clear();
  }

  void add_item(const Ref<CobolDataItem>& item) {
    const int level = item->level;
    // These two leave the open groups alone, so an item after a 78 still finds the group it
    // belongs to.
    if (level == renames_level || level == constant_level) return section_->add_data_item(item);
    // 77 is higher than the group levels 1 to 49, so the loop below would leave such groups open.
    if (level == independent_level) open_.clear();
    while (level != condition_level && !open_.empty() && open_.back()->level >= level) open_.pop_back();

    // With 01, 05 and 10 open, a new 05 closes the 10 and the old 05 and goes below the 01. An 88
    // closes nothing and is not pushed, so several in a row share the same parent.
    if (open_.empty()) {
      add_record(item);
    } else {
      attach(*open_.back(), item);
      if (level != condition_level) item->usage = open_.back()->usage;
    }
    if (level != condition_level) open_.push_back(item);
  }

 private:
  void add_record(const Ref<CobolDataItem>& record) {
    section_->add_data_item(record);
    if (!file_) return;
    record->metadata.set("fd_file_name"_t, file_->file_name);
    file_->data_records.append(record);
    host_->declare_record(record->name, file_->file_name);
  }

  Ref<CobolSection> section_;
  ParserHost* host_ = nullptr;
  Ref<CobolFileDescription> file_;
  std::vector<Ref<CobolDataItem>> open_;
};

// level [name | FILLER] clause...
void read_item(Reader& in, Hierarchy& hierarchy, ParserHost& host) {
  const Token& first = in.peek();
  // A missing number becomes 0, which the range test below rejects.
  const std::int64_t level = in.accept_integer().value_or(0);
  if ((level < 1 || level > 49) && level != renames_level && level != independent_level &&
      level != constant_level && level != condition_level) {
    throw_parse_error(concat("Expected a level number, found ", describe(first)), first.location);
  }
  // A usage word in the place of the name means that the item has none. It is then called FILLER,
  // whether or not that word is written.
  const bool is_named = in.at_name() && !in.at(Sql, CompX, Utf8);
  const auto item =
      make<CobolDataItem>(is_named ? in.take().text() : "FILLER"_t, static_cast<int>(level), first.location);
  if (is_named) {
    host.declare(item->name, level == condition_level ? NameKind::Condition : NameKind::Data);
  } else {
    in.skip(Filler);
  }
  // The item is added before its clauses are read, so that its own USAGE replaces the one
  // inherited from the group. If a clause fails, the item is already in the tree and stays there.
  hierarchy.add_item(item);
  while (!in.at(Period) && read_data_clause(in, *item)) continue;
  for (const Text& index : item->indexed_by) host.declare(index, NameKind::Data);
}

// {FD | SD} file clause... .
Ref<CobolFileDescription> read_file_description(Reader& in, ParserHost& host) {
  const Token& kind = in.take();
  auto file = make<CobolFileDescription>(in.data_name(), kind.location, kind.text().upper());
  host.declare(file->file_name, NameKind::File);
  if (!in.at(Period, Is) && !FileDescriptionClauseParser::starts_clause(in.peek())) in.drop();
  apply_file_clauses(FileDescriptionClauseParser::parse_fd_clauses(in.cursor), *file);
  // The period is looked for behind the cursor, because the clause parser is expected to have
  // consumed it.
  if (!in.cursor.previous().is(Period)) host.errors.append(in.error_for("a period"));
  return file;
}

// The REPORT, COMMUNICATION and SCREEN sections are not Enterprise COBOL.
void skip_section(Reader& in, ParserHost& host) {
  // Taking the name first matters: at the name, `at_section` is still true and the loop below
  // would stop at once.
  const Token& name = in.take();
  host.add_warning(Text(concat("Section ", describe(name), at_line(name), " skipped: it is not supported")));
  while (in.peek() && !at_section(in) && !is_division_end(in.cursor)) in.take();
}

}  // namespace

// DATA DIVISION . {name SECTION . | file description | data item . | EXEC SQL ... END-EXEC}...
Ref<ASTNode> DataDivisionParser::parse(Cursor& cursor) {
  Reader header(cursor);
  const auto division = begin(header);
  require_period(header);

  Hierarchy hierarchy;
  // A copybook may have held the header of the section.
  const auto current = [&](const Text& name, const Token& first) -> Hierarchy& {
    // The implied name counts only while no section is open. Later entries go to the open section
    // whatever its name, so an FD after an implied WORKING-STORAGE lands there too.
    if (!hierarchy) {
      const auto section = make<CobolSection>(name, first.location);
      if (!division->sections_by_name.contains(name)) division->add_section(section);
      hierarchy = {from_python<Ref<CobolSection>>(division->sections_by_name.get(name).get()), *host};
    }
    return hierarchy;
  };

  read_entries(cursor, [&](Reader& in) {
    const Token& first = in.peek();
    if (first.is_number()) {
      read_item(in, current("WORKING-STORAGE"_t, first), *host);
      // Without its period an entry still ends at the next one.
      if (!in.at(Period, Fd, Sd, Exec) && in.peek().type != TokenType::LevelNumber && !at_section(in))
        in.fail("a clause or a period");
      // Records a missing period without giving up the entry, so the next one is read from its own
      // first token.
      require_period(in);
    } else if (at_section(in)) {
      // Skipping leaves `hierarchy` as it was; the skip runs up to the next section header or the
      // division's end, so no entry of the skipped section reaches it.
      if (!in.at(File, WorkingStorage, LocalStorage, Linkage)) return skip_section(in, *host);
      hierarchy = {begin_section(in, *division, first.text().upper()), *host};
    } else if (in.at(Fd, Sd)) {
      current("FILE"_t, first).add_file(read_file_description(in, *host));
    } else if (in.at(Exec) && in.ahead(1).is(Sql, Sqlims)) {
      current("WORKING-STORAGE"_t, first).add_statement(parse_exec_sql(in));
    } else {
      in.fail("a level number, FD, SD or a section");
    }
  });
  return division;
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_divisions_data, module) {
  module.doc() = "The parser of the DATA DIVISION.";
  import_modules({"fernwick.models.data_items", "fernwick.models.sql_statements"});
  bind_division_parser<DataDivisionParser>(module, "DataDivisionParser", "Parser for the DATA DIVISION.");
}

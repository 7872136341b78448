/*
 * Tabulates what one COBOL program does with its files and SQL tables, as flags for create, read,
 * update and delete. `analyze` resets the generator, sorts the statements into OPENs, file verbs
 * and SQL, and then runs the passes over them. An entry is made at the first mention of its
 * upper-cased name and found again by that name later, so the passes add to the same objects. The
 * lookup maps must be filled before the marking passes: a WRITE may name just a record, and a
 * FETCH just a cursor.
 */
#include "analysis/access_grid/generator.hpp"

#include "models/data_items.hpp"
#include "models/node_core/walk.hpp"
#include "models/sql_statements.hpp"
#include "models/statements/io.hpp"
#include "models/statements/misc.hpp"
#include "support/guard.hpp"

namespace fernwick {
namespace {

/// A DECLARE CURSOR that names its cursor, or null.
const ExecSQLStatement* cursor_declaration(const Ref<ASTNode>& node) {
  const auto* sql = as<ExecSQLStatement>(node);
  const bool declares =
      sql && (as<DeclareCursorStatement>(node) || sql->sql_type == SQLStatementType::DeclareCursor);
  return declares && !sql->cursor_name.empty() ? sql : nullptr;
}

/// The cursors that the DATA DIVISION of the program, and of each program it contains, declares: where a
/// DB2 program usually declares them, and outside the list of all statements.
std::vector<Ref<ASTNode>> declared_cursors(const CobolProgram& program) {
  std::vector<Ref<ASTNode>> found;
  std::vector<Ref<CobolProgram>> pending{Ref<CobolProgram>(program)};
  std::unordered_set<const CobolProgram*> seen;
  while (!pending.empty()) {
    const Ref<CobolProgram> next = std::move(pending.back());
    pending.pop_back();
    // Python code can make a program contain itself.
    if (!seen.insert(next.get()).second) continue;
    if (const auto data = next->get_division("DATA"_t)) {
      for (const Ref<ASTNode>& node : depth_first(*data)) {
        if (cursor_declaration(node)) found.push_back(node);
      }
    }
    const auto inner = next->contained_programs.snapshot();
    // The back of `pending` is taken next, so the inner programs go in reversed: of A and B, B is
    // pushed first and A popped first, and what A contains comes before B.
    pending.insert(pending.end(), inner.rbegin(), inner.rend());
  }
  return found;
}

}  // namespace

Ref<AccessGrid> AccessGridGenerator::analyze(CobolProgram& program) {
  // A large tree would be searched by the collector again and again while the entries are made.
  const CollectorPause pause;
  // One generator can serve several programs in turn, so the results of the last run are dropped
  // here. The passes themselves reset nothing: called singly, they add to what is there.
  file_entries_ = {};
  table_entries_ = {};
  record_to_file_ = {};
  cursor_tables_.clear();
  listed_cursors_.clear();
  listed_modes_.clear();
  program_name_ = program.program_name;

  Sites sites;
  sites.sql = declared_cursors(program);
  for (const Ref<ASTNode>& statement : Nodes::adopt(program.all_statements().ptr())) {
    check_interrupt();
    sites.add(statement);
  }

  collect_file_metadata(program);
  collect_record_to_file_mapping(program);
  enter_open_modes(sites.opens);
  enter_cursors(sites.sql);
  mark_files(sites.file_verbs);
  mark_tables(sites.sql);
  return make<AccessGrid>(
      {program_name_, file_entries_.values<FileEntry>(), table_entries_.values<TableEntry>()});
}

void AccessGridGenerator::collect_file_metadata(CobolProgram& program) {
  const auto division = program.get_division("ENVIRONMENT"_t);
  if (!division) return;
  for (const Ref<ASTNode>& node : division->find_all_by_type("Statement"_t)) {
    const auto* select = as<SelectStatement>(node);
    if (!select || select->file_name.empty()) continue;
    const auto entry = get_or_create_file_entry(select->file_name.upper());
    // The last entry for a file wins, also where it leaves these out.
    entry->organization = select->organization;
    entry->access_mode = select->access_mode;
  }
}

// Only the records themselves, not the items below them.
void AccessGridGenerator::collect_record_to_file_mapping(const CobolProgram& program) {
  const auto division = program.get_division("DATA"_t);
  if (!division) return;
  const auto section = ref_if<CobolSection>(division->sections_by_name.get("FILE"_t));
  if (!section) return;
  for (const Ref<ASTNode>& record : section->data_items) {
    const Text file = text_or_none(record->get_metadata("fd_file_name"_t));
    const Text name = text_or_none(record->attribute("name"_t));
    // An FD of CUST-FILE with the record CUST-REC maps CUST-REC to CUST-FILE, by which `WRITE
    // CUST-REC` finds its file. When two files have a record of one name, the later one stays.
    if (!file.empty() && !name.empty()) record_to_file_.set(name.upper(), file.upper());
  }
}

// Puts a statement in at most one list and drops the kinds that no pass uses. `enter_open_modes`
// and `mark_tables` rely on this sorting, since they dereference the result of their cast without
// a test.
void AccessGridGenerator::Sites::add(const Ref<ASTNode>& statement) {
  if (as<IOOpenStatement>(statement)) {
    opens.push_back(statement);
  } else if (as<IOReadStatement>(statement) || as<IOWriteStatement>(statement) ||
             as<IORewriteStatement>(statement) || as<IODeleteStatement>(statement)) {
    file_verbs.push_back(statement);
  } else if (as<ExecSQLStatement>(statement)) {
    sql.push_back(statement);
  }
}

void AccessGridGenerator::enter_open_modes(const std::vector<Ref<ASTNode>>& opens) {
  for (const Ref<ASTNode>& node : opens) {
    const auto* open = as<IOOpenStatement>(node);
    for (const Text& file : open->file_names) {
      // A file keeps the mode of its own group; the statement's mode is that of the first.
      const Text mode = text_or_none(open->file_modes.get(file)).or_else(open->open_mode);
      if (mode.empty()) continue;
      const Text name = file.upper(), upper_mode = mode.upper();
      const auto entry = get_or_create_file_entry(name);
      // `add` is true for a mode not yet listed: OPENs of one file as INPUT, I-O and INPUT again
      // leave [INPUT, I-O]. An OPEN sets no CRUD flag; that is left to the file verbs.
      if (listed_modes_[name].add(upper_mode)) entry->open_modes.append(upper_mode);
    }
  }
}

void AccessGridGenerator::enter_cursors(const std::vector<Ref<ASTNode>>& sql) {
  for (const Ref<ASTNode>& node : sql) {
    const ExecSQLStatement* declaration = cursor_declaration(node);
    if (!declaration) continue;
    // The set is made even when the declaration names no table, and a second declaration of the
    // cursor adds to it.
    NameSet& tables = cursor_tables_[declaration->cursor_name.upper()];
    for (const Text& table : declaration->tables) {
      if (!table.empty()) tables.add(table.upper());
    }
  }
}

void AccessGridGenerator::mark_files(const std::vector<Ref<ASTNode>>& file_verbs) {
  for (const Ref<ASTNode>& node : file_verbs) {
    check_interrupt();
    OptText file;
    bool CRUDFlags::* flag = nullptr;
    if (const auto* read = as<IOReadStatement>(node)) {
      file = resolve_file_name(read->file_name, read->record_name);
      flag = &CRUDFlags::read;
    } else if (const auto* write = as<IOWriteStatement>(node)) {
      file = resolve_file_name(write->file_name, write->record_name);
      flag = &CRUDFlags::create;
    } else if (const auto* rewrite = as<IORewriteStatement>(node)) {
      file = resolve_file_name(rewrite->file_name, rewrite->record_name);
      flag = &CRUDFlags::update;
    } else if (const auto* remove = as<IODeleteStatement>(node)) {
      file = resolve_file_name(remove->file_name, {});
      flag = &CRUDFlags::remove;
    }
    // A record that belongs to no known file leaves `file` empty, and the statement then makes no
    // entry.
    if (!file.empty()) (*get_or_create_file_entry(file)->crud).*flag = true;
  }
}

void AccessGridGenerator::mark_tables(const std::vector<Ref<ASTNode>>& statements) {
  using enum SQLStatementType;
  for (const Ref<ASTNode>& node : statements) {
    check_interrupt();
    const auto* sql = as<ExecSQLStatement>(node);
    // Stays null for a cursor, which marks its tables in its own case, and for the SQL types that
    // the switch does not name; the test after the switch skips both.
    bool CRUDFlags::* flag = nullptr;
    switch (sql->sql_type) {
      case Insert: flag = &CRUDFlags::create; break;
      case Select: flag = &CRUDFlags::read; break;
      case Update: flag = &CRUDFlags::update; break;
      case Delete: flag = &CRUDFlags::remove; break;
      case DeclareCursor: {
        const Text cursor = sql->cursor_name.upper();
        for (const Text& table : sql->tables) {
          const auto entry = get_or_create_table_entry(table.upper());
          entry->crud->read = true;
          if (!cursor.empty()) add_cursor(*entry, cursor);
        }
        break;
      }
      case Fetch: {
        if (sql->cursor_name.empty()) break;
        const Text cursor = sql->cursor_name.upper();
        // The tables come from what `enter_cursors` gathered, not from the FETCH itself; a cursor
        // without a declaration marks nothing.
        const auto declared = cursor_tables_.find(cursor);
        if (declared == cursor_tables_.end()) break;
        for (const Text& table : declared->second.names()) {
          const auto entry = get_or_create_table_entry(table);
          entry->crud->read = true;
          add_cursor(*entry, cursor);
        }
        break;
      }
      default: break;
    }
    if (!flag) continue;
    // The table that a statement changes comes first; those that a query inside it names are only read.
    std::unordered_set<Text> queried;
    // For `INSERT INTO A SELECT ... FROM B`, with tables [A, B] and source tables [B], A gets
    // create and B just read. A first table that is also queried gets both flags.
    for (const Text& table : sql->source_tables) queried.insert(table.upper());
    for (std::size_t i = 0; i < sql->tables.size(); ++i) {
      const Text table = sql->tables[i].upper();
      // The reference outlives the temporary entry because `table_entries_` keeps the entry, and
      // the entry its flags.
      CRUDFlags& crud = *get_or_create_table_entry(table)->crud;
      const bool is_queried = queried.contains(table);
      if (i == 0 || !is_queried) crud.*flag = true;
      if (is_queried) crud.read = true;
    }
  }
}

OptText AccessGridGenerator::resolve_file_name(const OptText& file_name, const OptText& record_name) const {
  // A file name is taken as given, without a check that the program has such a file; the record is
  // looked up just when there is none.
  if (!file_name.empty()) return file_name.upper();
  if (record_name.empty()) return {};
  return text_or_none(record_to_file_.get(record_name.upper()));
}

Ref<FileEntry> AccessGridGenerator::get_or_create_file_entry(const Text& file_name) {
  // The name is used as the key unchanged, so callers must upper-case it first: `cust` and `CUST`
  // would be two entries.
  if (const Any found = file_entries_.get(file_name); !found.is_none())
    return from_python<Ref<FileEntry>>(found.get());
  const auto entry =
      make<FileEntry>({.program_name = text_or_none(program_name_).or_else(""_t), .file_name = file_name});
  file_entries_.set(file_name, entry);
  return entry;
}

Ref<TableEntry> AccessGridGenerator::get_or_create_table_entry(const Text& table_name) {
  if (const Any found = table_entries_.get(table_name); !found.is_none())
    return from_python<Ref<TableEntry>>(found.get());
  const auto entry =
      make<TableEntry>({.program_name = text_or_none(program_name_).or_else(""_t), .table_name = table_name});
  table_entries_.set(table_name, entry);
  return entry;
}

void AccessGridGenerator::add_cursor(TableEntry& table, const Text& cursor) {
  // `listed_cursors_` must stay in step with the lists on the entries: a cursor appended elsewhere
  // could be listed twice.
  if (listed_cursors_[table.table_name].add(cursor)) table.cursors.append(cursor);
}

Dict AccessGridGenerator::cursor_tables() const {
  // Built anew at each call, so a change to the returned map or its sets does not reach the
  // generator.
  Dict map;
  for (const auto& [cursor, tables] : cursor_tables_)
    map.set(cursor, nb::set(List<Text>::of(tables.names()).to_python()));
  return map;
}

}  // namespace fernwick

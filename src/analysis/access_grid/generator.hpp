#pragma once

#include <unordered_map>

#include "analysis/access_grid/records.hpp"
#include "analysis/name_set.hpp"
#include "models/program/program.hpp"

namespace fernwick {

/// Tabulates the files and SQL tables of one program: its FILE-CONTROL entries, the records of its FD
/// entries, its OPENs, its file verbs and its EXEC SQL statements, the cursors declared in its DATA
/// DIVISION included. Names are compared upper-cased; contained programs count toward their outer program.
class AccessGridGenerator {
 public:
  Ref<AccessGrid> analyze(CobolProgram& program);

  void collect_file_metadata(CobolProgram& program);
  void collect_record_to_file_mapping(const CobolProgram& program);
  // The passes over statements, each over the whole list. `analyze` sorts the statements once for all four.
  void collect_open_modes(const Nodes& statements) { enter_open_modes(Sites(statements).opens); }
  void collect_cursor_declarations(const Nodes& statements) { enter_cursors(Sites(statements).sql); }
  void mark_file_crud(const Nodes& statements) { mark_files(Sites(statements).file_verbs); }
  void mark_sql_crud(const Nodes& statements) { mark_tables(Sites(statements).sql); }

  OptText resolve_file_name(const OptText& file_name, const OptText& record_name) const;
  Ref<FileEntry> get_or_create_file_entry(const Text& file_name);
  Ref<TableEntry> get_or_create_table_entry(const Text& table_name);

  /// Each cursor with the set of the tables that its declarations name.
  Dict cursor_tables() const;

  Dict file_entries_, table_entries_, record_to_file_;
  Any program_name_;

 private:
  /// The statements that each pass looks at, in order.
  struct Sites {
    std::vector<Ref<ASTNode>> opens, file_verbs, sql;

    Sites() = default;
    explicit Sites(const Nodes& statements) {
      for (const Ref<ASTNode>& statement : statements) add(statement);
    }
    void add(const Ref<ASTNode>& statement);
  };

  void enter_open_modes(const std::vector<Ref<ASTNode>>& opens);
  void enter_cursors(const std::vector<Ref<ASTNode>>& sql);
  void mark_files(const std::vector<Ref<ASTNode>>& file_verbs);
  void mark_tables(const std::vector<Ref<ASTNode>>& sql);

  void add_cursor(TableEntry& table, const Text& cursor);

  std::unordered_map<Text, NameSet> cursor_tables_;
  /// The cursors listed on each table entry and the modes on each file entry, so that a long list is not
  /// searched for each addition.
  std::unordered_map<Text, NameSet> listed_cursors_, listed_modes_;

 public:
  using Self = AccessGridGenerator;
  static constexpr auto fields = Fields{field("_file_entries", &Self::file_entries_).read_only(),
                                        field("_table_entries", &Self::table_entries_).read_only(),
                                        field("_record_to_file", &Self::record_to_file_).read_only(),
                                        field("_program_name", &Self::program_name_).read_only()};
};

}  // namespace fernwick

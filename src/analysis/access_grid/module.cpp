/*
 * Exposes the generator and its record classes to Python as one extension module. `analyze` is the
 * way to a whole grid; the underscored methods run its steps singly on the same state, which the
 * read-only properties show.
 */
#include "analysis/access_grid/generator.hpp"

using namespace fernwick;

NB_MODULE(fernwick_analysis_access_grid, module) {
  module.doc() = "Which files and SQL tables a program creates, reads, updates or deletes.";
  // The methods bound below take programs and statements, whose classes other extension modules
  // bind; loading those first lets nanobind convert the arguments.
  import_modules(
      {"fernwick.models.program", "fernwick.models.sql_statements", "fernwick.models.statements.io"});

  bind_records(module);

  using Generator = AccessGridGenerator;
  // Steps called singly need the order that `analyze` gives them: the record map before
  // `_mark_file_crud`, the cursor declarations before `_mark_sql_crud`. They see just the
  // statements passed in, so a cursor declared in the DATA DIVISION must be in that list to count.
  bind_class<Generator>(module, "AccessGridGenerator",
                        "Tabulates the files and SQL tables of a program and what it does with each.")
      .def(Init<>())
      .def("analyze", &Generator::analyze, "ast"_a, "The `AccessGrid` of a program and those it contains.")
      .def("_collect_file_metadata", &Generator::collect_file_metadata, "ast"_a,
           "Enter the files of FILE-CONTROL with their organisation and access mode.")
      .def("_collect_record_to_file_mapping", &Generator::collect_record_to_file_mapping, "ast"_a,
           "Map the records of the FILE SECTION to their files.")
      .def("_collect_open_modes", &Generator::collect_open_modes, "statements"_a,
           "Enter the files that the OPENs name, with their modes.")
      .def("_collect_cursor_declarations", &Generator::collect_cursor_declarations, "statements"_a,
           "Map the declared cursors to their tables.")
      .def("_mark_file_crud", &Generator::mark_file_crud, "statements"_a,
           "Set the flags of the files that READ, WRITE, REWRITE and DELETE use.")
      .def("_mark_sql_crud", &Generator::mark_sql_crud, "statements"_a,
           "Set the flags and cursors of the tables that EXEC SQL uses.")
      .def("_resolve_file_name", &Generator::resolve_file_name, "file_name"_a.none(), "record_name"_a.none(),
           "The upper-cased file that a statement names, or whose record it names; None when unknown.")
      .def("_get_or_create_file_entry", &Generator::get_or_create_file_entry, "file_name"_a,
           "The entry of an upper-cased file name, made when missing.")
      .def("_get_or_create_table_entry", &Generator::get_or_create_table_entry, "table_name"_a,
           "The entry of an upper-cased table name, made when missing.")
      .def_prop_ro("_cursor_tables", &Generator::cursor_tables,
                   "Each declared cursor and the set of its tables.");
}

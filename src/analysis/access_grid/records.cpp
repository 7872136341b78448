/*
 * Turns the entries of a grid into maps, JSON and CSV, and binds the record classes for Python.
 * JSON is the text of the map that the grid builds from the maps of its entries, files and tables
 * apart and in their stored order. CSV goes through `entries`, so its rows are merged and sorted.
 * Both show open modes and cursors sorted and without repeats, while the lists on the entries stay
 * as they are.
 */
#include "analysis/access_grid/records.hpp"

#include <set>

namespace fernwick {
namespace {

/// By character code, each once.
std::set<Text> distinct_sorted(const List<Text>& texts) {
  std::set<Text> kept;
  for (const Text& text : texts) kept.insert(text);
  return kept;
}

List<Text> distinct(const List<Text>& texts) { return List<Text>::of(distinct_sorted(texts)); }

Text joined(const List<Text>& texts) {
  std::vector<std::string_view> parts;
  // Named so that it lives until `join` is done: `parts` holds views into its texts.
  const std::set<Text> kept = distinct_sorted(texts);
  for (const Text& text : kept) parts.push_back(text.view());
  return Text(join(parts, "|"));
}

Text flag(bool is_set, std::string_view letter) { return is_set ? Text(letter) : ""_t; }

/// A CSV row of an entry, up to its Extra column.
List<Any> row_of(const Text& program, std::string_view type, const Text& name, const CRUDFlags& crud) {
  // These eight values must match the first eight columns of the header in `to_csv`, which adds
  // the last two itself.
  return {program,
          Text(type),
          name,
          flag(crud.create, "C"),
          flag(crud.read, "R"),
          flag(crud.update, "U"),
          flag(crud.remove, "D"),
          crud.as_string()};
}

}  // namespace

Text CRUDFlags::as_string() const {
  // A letter keeps its place: create and read give `CR--`. The array has no closing zero, so its
  // length is passed along.
  const char letters[] = {create ? 'C' : '-', read ? 'R' : '-', update ? 'U' : '-', remove ? 'D' : '-'};
  return Text(std::string_view(letters, sizeof letters));
}

// `delete` is a keyword in C++, so the member is called `remove` while the key keeps the CRUD
// word.
Dict CRUDFlags::to_dict() const {
  return {{"create"_t, Any(create)},
          {"read"_t, Any(read)},
          {"update"_t, Any(update)},
          {"delete"_t, Any(remove)},
          {"summary"_t, as_string()}};
}

Dict FileEntry::to_dict() const {
  return {{"program_name"_t, program_name},       {"resource_type"_t, "FILE"_t},
          {"resource_name"_t, file_name},         {"crud"_t, crud->to_dict()},
          {"open_modes"_t, distinct(open_modes)}, {"organization"_t, organization},
          {"access_mode"_t, access_mode}};
}

Dict TableEntry::to_dict() const {
  return {{"program_name"_t, program_name},
          {"resource_type"_t, "TABLE"_t},
          {"resource_name"_t, table_name},
          {"crud"_t, crud->to_dict()},
          {"cursors"_t, distinct(cursors)}};
}

List<Any> AccessGrid::entries() const {
  struct Keyed {
    Text program, name;
    Any entry;
  };
  std::vector<Keyed> keyed;
  // Files go in before tables, and the stable sort keeps that order where program and name are
  // equal.
  for (const auto& file : file_entries) keyed.push_back({file->program_name, file->file_name, file});
  for (const auto& table : table_entries) keyed.push_back({table->program_name, table->table_name, table});
  // UTF-8 sorts as its characters do.
  std::ranges::stable_sort(keyed, [](const Keyed& a, const Keyed& b) {
    // The program decides first, then the name: (P1, Z) comes before (P2, A).
    return std::pair(a.program.view(), a.name.view()) < std::pair(b.program.view(), b.name.view());
  });
  List<Any> sorted;
  for (const Keyed& each : keyed) sorted.append(each.entry);
  return sorted;
}

Dict AccessGrid::to_dict() const {
  List<Dict> files, tables;
  for (const auto& file : file_entries) files.append(file->to_dict());
  for (const auto& table : table_entries) tables.append(table->to_dict());
  // Entries are counted, not distinct names: a file that two programs use counts twice in a grid
  // put together from both.
  const std::size_t total_files = file_entries.size(), total_tables = table_entries.size();
  return {{"program_name"_t, program_name},
          {"files"_t, files},
          {"tables"_t, tables},
          {"summary"_t, Dict{{"total_files"_t, Any(total_files)},
                             {"total_tables"_t, Any(total_tables)},
                             {"total_resources"_t, Any(total_files + total_tables)}}}};
}

Text AccessGrid::to_json(std::optional<std::int64_t> indent) const { return json_text(to_dict(), indent); }

Text AccessGrid::to_csv() const {
  // Looked up once, at the first call. An `nb::handle` holds no reference of its own, so
  // `keep_forever` has to keep the two alive.
  static const nb::handle string_buffer = keep_forever(imported("io", "StringIO"));
  static const nb::handle csv_writer = keep_forever(imported("csv", "writer"));
  const nb::object buffer = string_buffer();
  // Python's writer quotes a value that contains a comma or a quote, and ends its rows with CR LF.
  const nb::object writer = csv_writer(buffer);
  const nb::object write_row = writer.attr("writerow");

  write_row(List<Text>{"Program"_t, "ResourceType"_t, "ResourceName"_t, "C"_t, "R"_t, "U"_t, "D"_t, "CRUD"_t,
                       "Extra"_t, "Organization"_t});
  for (const Any& entry : entries()) {
    if (const auto* file = as<FileEntry>(entry)) {
      List<Any> row = row_of(file->program_name, "FILE", file->file_name, *file->crud);
      // Extra holds the open modes for a file, such as `I-O|INPUT`, and the cursors for a table.
      row.append(joined(file->open_modes));
      row.append(file->organization.or_else(""_t));
      write_row(row);
    } else if (const auto* table = as<TableEntry>(entry)) {
      List<Any> row = row_of(table->program_name, "TABLE", table->table_name, *table->crud);
      row.append(joined(table->cursors));
      // A table has no organisation; the empty value keeps the row at ten columns.
      row.append(""_t);
      write_row(row);
    }
  }
  return from_python<Text>(call_method(buffer, "getvalue"_t));
}

void bind_records(nb::module_& module) {
  bind_record<CRUDFlags>(module, "CRUDFlags",
                         "Whether a program creates, reads, updates or deletes a resource.")
      .def("as_string", &CRUDFlags::as_string,
           "The letters CRUD of the flags that are set, '-' for the others.")
      .def("any", &CRUDFlags::any, "Whether any flag is set.");
  bind_record<FileEntry>(module, "FileEntry",
                         "What one program does with one COBOL file, with its OPEN modes, organisation and "
                         "access mode.");
  bind_record<TableEntry>(module, "TableEntry",
                          "What one program does with one SQL table, with the cursors that read it.");
  // The signature of `entries` is written out because its C++ type, `List<Any>`, does not name the
  // classes in the list.
  bind_record<AccessGrid>(module, "AccessGrid", "The files and SQL tables that a program uses, and how.")
      .def_prop_ro("entries", &AccessGrid::entries,
                   nb::for_getter(nb::sig("def entries(self, /) -> list[FileEntry | TableEntry]")),
                   "File and table entries together, sorted by program name and then by resource name.")
      .def("to_json", &AccessGrid::to_json, "indent"_a = 2,
           "The map of `to_dict` as JSON text; None writes it on one line.")
      .def("to_csv", &AccessGrid::to_csv, "One CSV row for each entry, after a header row.");
}

}  // namespace fernwick

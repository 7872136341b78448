#pragma once

#include "support/bind.hpp"

// Which files and SQL tables a program creates, reads, updates or deletes.
namespace fernwick {

struct CRUDFlags {
  bool create = false, read = false, update = false, remove = false;

  /// "C", "R", "U" and "D" for the flags that are set, "-" for the others: "CR-D".
  Text as_string() const;
  bool any() const { return create || read || update || remove; }
  Dict to_dict() const;

  using Self = CRUDFlags;
  static constexpr auto fields =
      Fields{field("create", &Self::create).defaulted(), field("read", &Self::read).defaulted(),
             field("update", &Self::update).defaulted(), field("delete", &Self::remove).defaulted()};
};

/// One program and one COBOL file.
struct FileEntry {
  Text program_name, file_name;
  Ref<CRUDFlags> crud = make<CRUDFlags>({});
  List<Text> open_modes;  ///< Upper-cased, in the order they were met.
  OptText organization, access_mode;

  Dict to_dict() const;

  using Self = FileEntry;
  static constexpr auto fields = Fields{field("program_name", &Self::program_name),
                                        field("file_name", &Self::file_name),
                                        field("crud", &Self::crud).defaulted(),
                                        field("open_modes", &Self::open_modes).defaulted(),
                                        field("organization", &Self::organization).defaulted(),
                                        field("access_mode", &Self::access_mode).defaulted()};
};

/// One program and one SQL table.
struct TableEntry {
  Text program_name, table_name;
  Ref<CRUDFlags> crud = make<CRUDFlags>({});
  List<Text> cursors;  ///< Those through which the program reads the table.

  Dict to_dict() const;

  using Self = TableEntry;
  static constexpr auto fields =
      Fields{field("program_name", &Self::program_name), field("table_name", &Self::table_name),
             field("crud", &Self::crud).defaulted(), field("cursors", &Self::cursors).defaulted()};
};

/// The file and table entries of one program, or of several that a caller put together.
struct AccessGrid {
  Any program_name;
  List<FileEntry> file_entries;
  List<TableEntry> table_entries;

  /// File and table entries together, by program name and then by resource name; of a file and a table
  /// of one name, the file first.
  List<Any> entries() const;
  Dict to_dict() const;
  Text to_json(std::optional<std::int64_t> indent) const;
  /// One row for each of `entries`, after a header.
  Text to_csv() const;

  using Self = AccessGrid;
  static constexpr auto fields = Fields{field("program_name", &Self::program_name).typed("str | None"),
                                        field("file_entries", &Self::file_entries).defaulted(),
                                        field("table_entries", &Self::table_entries).defaulted()};
};

void bind_records(nb::module_& module);

}  // namespace fernwick

#pragma once

#include "models/node_core/location.hpp"

// What the check of file order reports.
namespace fernwick {

/// The rules of the order in which a program opens, uses and closes its files.
enum class IOViolationKind {
  ReadBeforeOpen = 1,
  WriteBeforeOpen,
  RewriteBeforeOpen,
  DeleteBeforeOpen,
  StartBeforeOpen,
  DoubleOpen,
  CloseNotOpen,
  DoubleClose,
  FileLeftOpen,
};

/// Each kind's name in Python, in the order of the enumeration.
inline constexpr const char* violation_kind_names[] = {
    "READ_BEFORE_OPEN", "WRITE_BEFORE_OPEN", "REWRITE_BEFORE_OPEN", "DELETE_BEFORE_OPEN", "START_BEFORE_OPEN",
    "DOUBLE_OPEN",      "CLOSE_NOT_OPEN",    "DOUBLE_CLOSE",        "FILE_LEFT_OPEN"};

constexpr std::string_view name_of(IOViolationKind kind) {
  return violation_kind_names[static_cast<int>(kind) - 1];
}

/// One broken rule.
struct FileOrderViolation {
  IOViolationKind kind = IOViolationKind::ReadBeforeOpen;
  Text file_name;
  Location location;
  Text message;

  Dict to_dict() const;

  using Self = FileOrderViolation;
  static constexpr auto fields = Fields{field("kind", &Self::kind), field("file_name", &Self::file_name),
                                        field("location", &Self::location), field("message", &Self::message)};
};

/// Every rule broken, in the order the walk found them; the files left open at its end come last.
struct FileOrderReport {
  List<FileOrderViolation> violations;
  /// False when the walk stopped at its work limit: what it lists holds, but it may not be all.
  bool complete = true;

  bool has_violations() const { return !violations.empty(); }
  Dict to_dict() const;

  static constexpr auto fields = Fields{field("violations", &FileOrderReport::violations).defaulted(),
                                        field("complete", &FileOrderReport::complete).defaulted()};
};

}  // namespace fernwick

#pragma once

#include "models/statements/io.hpp"
#include "parsers/statements/reader.hpp"

// The phrases that the verbs of records share.
namespace fernwick {

/// record-name [FROM operand]. The file is the one whose FD holds the record, when the host knows it.
template <class T>
void read_record_and_source(Reader& in, T& statement) {
  const Operand record = in.identifier();
  statement.set_operand(statement.record_name, record.bare);
  if constexpr (requires { statement.file_name; }) {
    if (const auto host = own_host(in.cursor)) {
      const bool names_file =
          !record.qualifier.is_none() && host->kind_of(record.qualifier) == NameKind::File;
      statement.file_name = names_file ? OptText(record.qualifier) : host->file_of(record.bare);
    }
  }
  if (in.accept(Word::From)) {
    const Operand source = in.operand();
    statement.set_operand(statement.from_clause, source.kind == Operand::Name ? source.bare : source.written);
  }
}

/// [[WITH] [NO] LOCK]
template <class T>
void read_lock(Reader& in, T& statement) {
  if (!in.at(Word::With, Word::No, Word::Lock)) return;
  in.skip(Word::With);
  const bool is_wanted = !in.accept(Word::No);
  in.expect(Word::Lock);
  set_lock(statement, is_wanted);
}

/// [INVALID [KEY] statements] [NOT INVALID [KEY] statements]. False when neither is there.
template <class T>
bool read_key_handlers(Reader& in, T& statement, Word terminator) {
  if (!in.handlers(statement, Handler::InvalidKey, terminator, statement.invalid_key_clause,
                   statement.not_invalid_key_clause))
    return false;
  if (!statement.invalid_key_clause.empty()) statement.metadata.set("has_invalid_key"_t, true);
  return true;
}

}  // namespace fernwick

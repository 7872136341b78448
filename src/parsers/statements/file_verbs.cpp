#include "models/statements/misc.hpp"
#include "parsers/statements/expressions.hpp"
#include "parsers/statements/record_phrases.hpp"
#include "parsers/statements/verb_parser.hpp"

namespace fernwick {
namespace {

using enum Word;

// OPEN {{INPUT | OUTPUT | I-O | EXTEND} {file [REVERSED | [WITH] NO REWIND]}...}...
Ref<ASTNode> parse_open(Reader& in) {
  auto open = in.begin<IOOpenStatement>();
  const auto at_mode = [&] { return in.at(Input, Output, IO, Extend); };
  if (!at_mode()) in.fail("INPUT, OUTPUT, I-O or EXTEND");
  while (at_mode()) {
    const Text mode = in.take().text().upper();
    if (open->open_mode.is_none()) open->open_mode = mode;
    do {
      open->add_file(in.data_name(), mode);
      in.skip(Reversed, With, No, Rewind);
    } while (in.more_names());
  }
  return in.end(open);
}

// READ file [NEXT | PREVIOUS] [RECORD] [INTO identifier] [[WITH] LOCK] [KEY [IS] identifier]
//     [[AT] END statements] [NOT [AT] END statements] [key handlers] [END-READ]
Ref<ASTNode> parse_read(Reader& in) {
  auto read = in.begin<IOReadStatement>();
  read->set_operand(read->file_name, in.data_name());
  if (in.at(Next, Previous) && !in.ahead(1).is(Sentence)) read->access_mode = in.take().text().upper();
  in.skip(Record);
  while (in.at(Into, Key, With, No, Lock)) {
    if (in.accept(Into)) {
      read->set_operand(read->into_target, in.data_name());
    } else if (in.accept(Key)) {
      in.skip(Is);
      read->key_name = in.data_name();
    } else {
      read_lock(in, *read);
    }
  }
  const auto read_end_handlers = [&] {
    return in.handlers(*read, Handler::AtEnd, EndRead, read->at_end_clause, read->not_at_end_clause);
  };
  // The two kinds do not go together, but programs have both; unless an outer statement can take the second.
  const bool has_end_handlers = read_end_handlers();
  if ((!has_end_handlers || in.cursor.scope.handler != Invalid) && read_key_handlers(in, *read, EndRead) &&
      !has_end_handlers && in.cursor.scope.handler != End) {
    read_end_handlers();
  }
  if (!read->at_end_clause.empty()) read->metadata.set("has_at_end"_t, true);
  return in.end(read, EndRead);
}

// REWRITE record-name [FROM operand] [[WITH] LOCK] [key handlers] [END-REWRITE]
Ref<ASTNode> parse_rewrite(Reader& in) {
  auto rewrite = in.begin<IORewriteStatement>();
  read_record_and_source(in, *rewrite);
  read_lock(in, *rewrite);
  read_key_handlers(in, *rewrite, EndRewrite);
  return in.end(rewrite, EndRewrite);
}

// DELETE file [RECORD] [key handlers] [END-DELETE]
Ref<ASTNode> parse_delete(Reader& in) {
  auto statement = in.begin<IODeleteStatement>();
  statement->file_name = in.data_name();
  in.skip(Record);
  read_key_handlers(in, *statement, EndDelete);
  return in.end(statement, EndDelete);
}

// START file [KEY [IS] [relation] identifier] [key handlers] [END-START]
Ref<ASTNode> parse_start(Reader& in) {
  auto start = in.begin<IOStartStatement>();
  start->file_name = in.data_name();
  if (in.accept(Key)) {
    start->key_condition = accept_relation(in).or_else("EQUAL"_t);
    in.skip(Is);
    start->set_operand(start->key_name, in.data_name());
  }
  read_key_handlers(in, *start, EndStart);
  return in.end(start, EndStart);
}

// UNLOCK file [RECORD | RECORDS]
Ref<ASTNode> parse_unlock(Reader& in) {
  auto unlock = in.begin<IOUnlockStatement>();
  unlock->file_name = in.data_name();
  if (in.accept(Record, Records)) unlock->set_record_scope("RECORD"_t);
  return in.end(unlock);
}

// ACCEPT identifier [FROM {DATE [YYYYMMDD] | DAY [YYYYDDD] | ENVIRONMENT operand | name}]
//     [[ON] EXCEPTION statements] [NOT [ON] EXCEPTION statements] [END-ACCEPT]
Ref<ASTNode> parse_accept(Reader& in) {
  auto accept = in.begin<IOAcceptStatement>();
  accept->set_operand(accept->target, in.data_name());
  if (in.accept(From)) {
    if (in.accept(Environment)) {
      accept->from_source = "ENVIRONMENT"_t;
      accept->set_environment_name(in.operand().bare);
    } else {
      accept->from_source = in.data_name().upper();
      in.accept(Yyyymmdd, Yyyyddd);
    }
  }
  in.handlers(*accept, Handler::Exception, EndAccept, accept->on_exception, accept->not_on_exception);
  return in.end(accept, EndAccept);
}

// PROCEDURE [IS] procedure [THRU procedure]
void read_procedure(Reader& in, SortMergeStatement& sort, OptText& first, OptText& last) {
  in.expect(Procedure);
  in.skip(Is);
  sort.set_operand(first, in.procedure_name(sort));
  if (in.accept(Thru, Through)) sort.set_operand(last, in.procedure_name(sort));
}

void read_files(Reader& in, SortMergeStatement& sort, List<Text>& files) {
  do {
    sort.append_operand(files, in.data_name());
  } while (in.more_names());
}

// {SORT | MERGE} {file | table} {[ON] {ASCENDING | DESCENDING} [KEY] [IS] identifier...}...
//     [[WITH] DUPLICATES [IN] [ORDER]] [[COLLATING] SEQUENCE [IS] alphabet]
//     [USING file... | INPUT procedure] [GIVING file... | OUTPUT procedure]
template <class T>
Ref<ASTNode> parse_sort(Reader& in) {
  auto sort = in.begin<T>();
  sort->set_operand(sort->file_name, in.data_name());
  while (in.ahead(in.at(On)).is(Ascending, Descending)) {
    in.skip(On);
    const Text order = in.take().text().upper();
    in.skip(Key, Is);
    while (in.more_names()) {
      const Text key = in.data_name();
      sort->keys.append({{"name"_t, key}, {"order"_t, order}});
      sort->add_operand(key);
    }
  }
  sort->with_duplicates = in.accept(Duplicates) || in.accept_phrase(With, Duplicates);
  if (sort->with_duplicates) in.skip(In, Order);
  if (in.accept(Sequence) || in.accept_phrase(Collating, Sequence)) {
    in.skip(Is);
    sort->collating_sequence = in.data_name();
  }
  if (in.accept(Using)) read_files(in, *sort, sort->using_files);
  if (in.accept(Input)) read_procedure(in, *sort, sort->input_procedure, sort->input_procedure_thru);
  if (in.accept(Giving)) read_files(in, *sort, sort->giving_files);
  if (in.accept(Output)) read_procedure(in, *sort, sort->output_procedure, sort->output_procedure_thru);
  return in.end(sort);
}

// RELEASE record-name [FROM operand]
Ref<ASTNode> parse_release(Reader& in) {
  auto release = in.begin<ReleaseStatement>();
  read_record_and_source(in, *release);
  return in.end(release);
}

// RETURN file [RECORD] [INTO identifier] [AT] END statements [NOT [AT] END statements] [END-RETURN]
Ref<ASTNode> parse_return(Reader& in) {
  auto statement = in.begin<ReturnStatement>();
  statement->set_operand(statement->file_name, in.data_name());
  in.skip(Record);
  if (in.accept(Into)) statement->set_operand(statement->into_target, in.data_name());
  in.handlers(*statement, Handler::AtEnd, EndReturn, statement->at_end_clause, statement->not_at_end_clause);
  return in.end(statement, EndReturn);
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_statements_file_verbs, module) {
  module.doc() = "The parsers of the statements that read, position, sort and merge files.";
  import_for_parsers({"fernwick.models.statements.io", "fernwick.models.statements.misc"});
  bind_parser<Word::Open, parse_open>(module, "OpenStatementParser", "Parser for OPEN statements.");
  bind_parser<Word::Read, parse_read>(module, "ReadStatementParser", "Parser for READ statements.");
  bind_parser<Word::Rewrite, parse_rewrite>(module, "RewriteStatementParser",
                                            "Parser for REWRITE statements.");
  bind_parser<Word::Delete, parse_delete>(module, "DeleteStatementParser", "Parser for DELETE statements.");
  bind_parser<Word::Start, parse_start>(module, "StartStatementParser", "Parser for START statements.");
  bind_parser<Word::Unlock, parse_unlock>(module, "UnlockStatementParser", "Parser for UNLOCK statements.");
  bind_parser<Word::Accept, parse_accept>(module, "AcceptStatementParser", "Parser for ACCEPT statements.");
  bind_parser<Word::Sort, parse_sort<SortStatement>>(module, "SortStatementParser",
                                                     "Parser for SORT statements.");
  bind_parser<Word::Merge, parse_sort<MergeStatement>>(module, "MergeStatementParser",
                                                       "Parser for MERGE statements.");
  bind_parser<Word::Release, parse_release>(module, "ReleaseStatementParser",
                                            "Parser for RELEASE statements.");
  bind_parser<Word::Return, parse_return>(module, "ReturnStatementParser", "Parser for RETURN statements.");
}

#include "analysis/file_order/walk.hpp"
#include "models/data_items.hpp"
#include "models/statements/control.hpp"
#include "models/statements/io.hpp"
#include "models/statements/kinds.hpp"
#include "models/statements/misc.hpp"
#include "models/statements/texts.hpp"
#include "models/statements/walk.hpp"

// What each statement does to the state of the files, and the rules it may break.
namespace fernwick {
namespace {

constexpr std::uint8_t never = 1, opened = 2, closed = 4;

// OPEN nodes of an older shape list their files in `open_files`, as maps or as names.
std::vector<Text> older_open_files(const ASTNode& open) {
  std::vector<Text> files;
  const Any entries = open.attribute("open_files"_t);
  if (!truthy(entries.get())) return files;
  for (nb::handle entry : entries.get()) {
    if (Dict::accepts(entry)) {
      const Dict map = Dict::adopt(entry);
      const Any name = truthy(map.get("file_name"_t).get()) ? map.get("file_name"_t) : map.get("name"_t);
      if (truthy(name.get())) files.push_back(str_of(name));
    } else if (Text::accepts(entry)) {
      files.push_back(Text::adopt(entry));
    }
  }
  return files;
}

/// The files that an OPEN or a CLOSE names, from the first of its lists that names any.
template <class T>
std::vector<Text> files_of(const T& node) {
  if (!node.file_names.empty()) return node.file_names.snapshot();
  if constexpr (std::same_as<T, IOOpenStatement>) {
    if (auto files = older_open_files(node); !files.empty()) return files;
  }
  if (const Any single = node.attribute("file_name"_t); truthy(single.get()))
    return {from_python<Text>(single.get())};
  return node.operands.snapshot();
}

/// CLOSE ... REEL and CLOSE ... UNIT end a volume, and leave the file open.
bool keeps_open(const IOCloseStatement& close, const Text& file) {
  const Any options = close.close_options.get(file);
  if (!Dict::accepts(options.get())) return false;
  const Dict map = Dict::adopt(options.get());
  return truthy(map.get("reel"_t).get()) || truthy(map.get("unit"_t).get());
}

/// Which pair of clauses a body belongs to: of the two, at most one runs, or neither.
int pair_of(Clause clause, bool is_search) {
  using enum Clause;
  switch (clause) {
    case Then:
    case Else: return 0;
    case Inline: return 1;
    case AtEnd: return is_search ? 8 : 2;
    case NotAtEnd: return 2;
    case InvalidKey:
    case NotInvalidKey: return 3;
    case AtEndOfPage:
    case NotAtEndOfPage: return 4;
    case OnException:
    case NotOnException: return 5;
    case OnOverflow:
    case NotOnOverflow: return 6;
    case OnSizeError:
    case NotOnSizeError: return 7;
    case When:
    case WhenOther: return 8;
  }
  return 9;
}

/// The data name that an operand names: its first word, in upper case.
std::string name_in(std::string_view operand) {
  const std::string_view trimmed = strip(operand);
  return ascii_upper(trimmed.substr(0, trimmed.find_first_of(" (")));
}

}  // namespace

// FILE STATUS fields, and the condition names of their values, by the file whose status they hold.
void FileOrderWalk::collect_status_fields(const CobolProgram& program) {
  std::unordered_map<std::string, std::vector<int>> by_field;
  if (const auto environment = program.get_division("ENVIRONMENT"_t)) {
    for (const Ref<ASTNode>& node : environment->find_all_by_type("Statement"_t)) {
      const auto* select = as<SelectStatement>(node);
      if (!select || select->file_name.empty() || select->file_status.empty()) continue;
      by_field[name_in(select->file_status.view())].push_back(files_.id_of(select->file_name));
    }
  }
  if (by_field.empty()) return;
  status_files_ = by_field;
  for (const Ref<ASTNode>& node : program.get_data_items()) {
    const auto* item = as<CobolDataItem>(node);
    if (!item || item->name.empty()) continue;
    const auto files = by_field.find(ascii_upper(item->name.view()));
    if (files == by_field.end()) continue;
    for (const auto& child : item->children) {
      const auto* condition = as<CobolDataItem>(child);
      if (condition && condition->level == 88 && !condition->name.empty()) {
        auto& tested = status_files_[ascii_upper(condition->name.view())];
        tested.insert(tested.end(), files->second.begin(), files->second.end());
      }
    }
  }
}

// IF FS NOT = '00' GOBACK: the test is there because the OPEN may have failed, and a file that failed to
// open is not left open.
std::vector<int> FileOrderWalk::status_tested_by(const ASTNode& statement) {
  std::vector<int> files;
  if (status_files_.empty()) return files;
  const auto note = [&](std::string_view operand) {
    if (const auto found = status_files_.find(name_in(operand)); found != status_files_.end())
      files.insert(files.end(), found->second.begin(), found->second.end());
  };
  if (const auto* test = as<IfStatement>(statement)) {
    for (const Text& operand : condition_operands(test->condition)) note(operand.view());
  } else if (const auto* evaluate = as<EvaluateStatement>(statement)) {
    for (const Any& subject : evaluate->subjects) {
      if (Text::accepts(subject.get())) note(Text::view_of(subject.get()));
    }
    for (const auto& branch : evaluate->when_clauses) {
      for (const Any& selector : branch->selectors) {
        if (!Dict::accepts(selector.get())) continue;
        const Dict map = Dict::adopt(selector.get());
        if (selector_kind(map.get("type"_t)) == SelectorKind::Condition)
          note(str_of(map.get("text"_t)).view());
      }
    }
  }
  return files;
}

std::uint8_t FileOrderWalk::mask(int file) const {
  return current_ && file < static_cast<int>(current_->size()) ? (*current_)[file] : never;
}

void FileOrderWalk::dispatch(nb::handle node) {
  using enum IOViolationKind;
  if (const auto* open_node = as<IOOpenStatement>(node)) return open(*open_node, files_of(*open_node));
  if (const auto* close_node = as<IOCloseStatement>(node))
    return close(*close_node, *close_node, files_of(*close_node));
  if (const auto* read = as<IOReadStatement>(node)) return check_open(*read, read->file_name, ReadBeforeOpen);
  if (const auto* write = as<IOWriteStatement>(node))
    return check_open(*write, write->file_name, WriteBeforeOpen);
  if (const auto* rewrite = as<IORewriteStatement>(node))
    return check_open(*rewrite, rewrite->file_name, RewriteBeforeOpen);
  if (const auto* erase = as<IODeleteStatement>(node))
    return check_open(*erase, erase->file_name, DeleteBeforeOpen);
  if (const auto* start = as<IOStartStatement>(node))
    return check_open(*start, start->file_name, StartBeforeOpen);
}

void FileOrderWalk::open(const ASTNode& node, const std::vector<Text>& files) {
  for (const Text& file : files) {
    const int id = files_.id_of(file, true);
    if (id < 0) continue;
    if (mask(id) == opened) {
      report(IOViolationKind::DoubleOpen, file, own_location(node),
             concat("File '", file.view(), "' is already open (duplicate OPEN)"));
    }
    if (current_->size() <= static_cast<std::size_t>(id)) current_->resize(id + 1, never);
    (*current_)[id] = opened;
  }
}

void FileOrderWalk::close(const ASTNode& node, const IOCloseStatement& statement,
                          const std::vector<Text>& files) {
  for (const Text& file : files) {
    const int id = files_.id_of(file, true);
    if (id < 0) continue;
    const std::uint8_t was = mask(id);
    if (!(was & opened)) {
      if (was & closed) {
        report(IOViolationKind::DoubleClose, file, own_location(node),
               concat("CLOSE of file '", file.view(), "' that is already closed (duplicate CLOSE)"));
      } else {
        report(IOViolationKind::CloseNotOpen, file, own_location(node),
               concat("CLOSE of file '", file.view(), "' that was never opened"));
      }
    }
    // A file that was never opened is not taken for closed, so closing it again gives the same answer.
    if (!(was & opened) || keeps_open(statement, file)) continue;
    if (current_->size() <= static_cast<std::size_t>(id)) current_->resize(id + 1, never);
    (*current_)[id] = static_cast<std::uint8_t>((was & ~opened) | closed);
  }
}

void FileOrderWalk::check_open(const ASTNode& node, const OptText& file, IOViolationKind kind) {
  static constexpr std::string_view verbs[] = {"READ", "WRITE", "REWRITE", "DELETE", "START"};
  if (file.empty() || (mask(files_.id_of(file)) & opened)) return;
  report(kind, file, own_location(node),
         concat(verbs[static_cast<int>(kind) - 1], " on file '", file.view(), "' before it was OPENed"));
}

void FileOrderWalk::program_end(const ASTNode& node) {
  // Only the decisions of the range it stands in: a program end in what a decision PERFORMs is one that
  // other paths reach too.
  std::vector<int> exempt;
  for (auto frame = frames_.rbegin(); frame != frames_.rend() && !std::holds_alternative<RangeFrame>(*frame);
       ++frame) {
    if (const auto* branch = std::get_if<BranchFrame>(&*frame))
      exempt.insert(exempt.end(), branch->status_tested.begin(), branch->status_tested.end());
  }
  report_left_open(*current_, own_location(node), exempt);
}

// Left open: open on some path, and closed on none, for then it is left open wherever it was opened.
void FileOrderWalk::report_left_open(const Masks& state, const Location& location,
                                     const std::vector<int>& exempt) {
  std::vector<int> open;
  for (std::size_t id = 0; id < state.size(); ++id) {
    if ((state[id] & opened) && !(state[id] & closed) && std::ranges::find(exempt, id) == exempt.end())
      open.push_back(static_cast<int>(id));
  }
  std::ranges::sort(open, [&](int a, int b) { return files_.key(a).view() < files_.key(b).view(); });
  for (const int id : open) {
    const Text& key = files_.key(id);
    report(IOViolationKind::FileLeftOpen, key, location,
           location
               ? concat("File '", key.view(), "' is still open when program terminates (STOP RUN / GOBACK)")
               : concat("File '", key.view(), "' is still open at end of program (missing CLOSE statement)"));
  }
}

void FileOrderWalk::report(IOViolationKind kind, const Text& file, Location location, std::string message) {
  if (quiet_) return;
  // The same rule broken by the same statement for the same file is one fault, however often it is met.
  const auto key =
      concat(static_cast<int>(kind), ':', reinterpret_cast<std::uintptr_t>(location.ptr()), ':', file.view());
  if (!listed_.insert(key).second) return;
  found_.append(make<FileOrderViolation>({kind, file, std::move(location), Text(message)}));
}

// The bodies of a statement that are alternatives, each pair of them one after the other.
bool FileOrderWalk::push_alternatives(const ASTNode& statement) {
  const std::vector<Body> bodies = bodies_of(statement, BodyOrder::Declared);
  if (bodies.empty()) return false;
  const bool is_search = as<SearchStatement>(statement) != nullptr;
  struct Group {
    int pair;
    std::vector<OptNodes> bodies, last;  ///< `last`: WHEN OTHER and a SEARCH's AT END come after the rest.
    std::vector<Clause> clauses;
  };
  std::vector<Group> groups;
  for (const Body& body : bodies) {
    const int pair = pair_of(body.clause, is_search);
    auto group = std::ranges::find(groups, pair, &Group::pair);
    if (group == groups.end()) group = groups.insert(groups.end(), Group{pair, {}, {}, {}});
    const bool comes_last = body.clause == Clause::WhenOther || (is_search && body.clause == Clause::AtEnd);
    (comes_last ? group->last : group->bodies).push_back(body.statements);
    if (std::ranges::find(group->clauses, body.clause) == group->clauses.end())
      group->clauses.push_back(body.clause);
  }
  // Pushed last first, so that the first runs first.
  for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
    const bool has_last = !group->last.empty();
    group->bodies.insert(group->bodies.end(), group->last.begin(), group->last.end());
    // One of the two of a pair, a WHEN OTHER or an AT END takes every case that the others leave.
    const bool covers_all = group->pair == 8 ? has_last : group->clauses.size() == 2;
    frames_.push_back(BranchFrame{std::move(group->bodies), !covers_all, status_tested_by(statement)});
  }
  return true;
}

}  // namespace fernwick

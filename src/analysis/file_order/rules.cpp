#include "analysis/file_order/walk.hpp"
#include "models/statements/control.hpp"
#include "models/statements/io.hpp"
#include "models/statements/kinds.hpp"
#include "models/statements/walk.hpp"

// What each statement does to the state of the files, and the rules it may break.
namespace fernwick {
namespace {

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

}  // namespace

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
  std::vector<int> ids;
  for (const Text& file : files) ids.push_back(files_.id_of(file, true));
  for (Path& path : *current_) {
    const Masks before = path.files;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const int id = ids[i];
      if (id < 0) continue;
      if (mask_of(path.files, id) == opened) {
        report(IOViolationKind::DoubleOpen, files[i], own_location(node),
               concat("File '", files[i].view(), "' is already open (duplicate OPEN)"));
      }
      if (path.files.size() <= static_cast<std::size_t>(id)) path.files.resize(id + 1, never);
      path.files[id] = opened;
    }
    // Its status fields now tell whether it succeeded.
    model_.write(path, node);
    model_.note_open(path, ids, before);
  }
  settle(*current_);
}

void FileOrderWalk::close(const ASTNode& node, const IOCloseStatement& statement,
                          const std::vector<Text>& files) {
  for (Path& path : *current_) {
    for (const Text& file : files) {
      const int id = files_.id_of(file, true);
      if (id < 0) continue;
      const std::uint8_t was = mask_of(path.files, id);
      // After an OPEN that the program saw fail, what it does with the file is no fault of order.
      if (!(was & (opened | failed))) {
        if (was & closed) {
          report(IOViolationKind::DoubleClose, file, own_location(node),
                 concat("CLOSE of file '", file.view(), "' that is already closed (duplicate CLOSE)"));
        } else {
          report(IOViolationKind::CloseNotOpen, file, own_location(node),
                 concat("CLOSE of file '", file.view(), "' that was never opened"));
        }
      }
      // A file that was never opened is not taken for closed, so closing it again gives the same answer.
      if (!(was & (opened | failed)) || keeps_open(statement, file)) continue;
      if (path.files.size() <= static_cast<std::size_t>(id)) path.files.resize(id + 1, never);
      path.files[id] = static_cast<std::uint8_t>((was & ~(opened | failed)) | closed);
    }
  }
  settle(*current_);
}

void FileOrderWalk::check_open(const ASTNode& node, const OptText& file, IOViolationKind kind) {
  static constexpr std::string_view verbs[] = {"READ", "WRITE", "REWRITE", "DELETE", "START"};
  if (file.empty()) return;
  const int id = files_.id_of(file);
  if (std::ranges::all_of(*current_,
                          [&](const Path& path) { return mask_of(path.files, id) & (opened | failed); })) {
    return;
  }
  report(kind, file, own_location(node),
         concat(verbs[static_cast<int>(kind) - 1], " on file '", file.view(), "' before it was OPENed"));
}

// Left open: open on some path, in every state it may be in there. Where the caller decides which of its
// states a called program starts from, a file is left open where some path has it open and none closed.
void FileOrderWalk::report_left_open(const Paths& paths, const Location& location) {
  std::vector<int> open;
  const auto note = [&](const Masks& files, bool left) {
    for (std::size_t id = 0; id < files.size(); ++id) {
      if (left ? files[id] == opened : (files[id] & opened) && !(files[id] & (closed | failed))) {
        if (std::ranges::find(open, id) == open.end()) open.push_back(static_cast<int>(id));
      }
    }
  };
  if (called_) {
    note(merged(paths).files, false);
  } else {
    for (const Path& path : paths) note(path.files, true);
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

// The bodies of a statement that are alternatives: the arms of a decision, or each pair of handlers one
// after the other.
bool FileOrderWalk::push_alternatives(const Ref<ASTNode>& statement) {
  if (const auto* test = as<IfStatement>(statement)) {
    frames_.push_back(
        BranchFrame{{to_read(test->then_statements), to_read(test->else_statements)}, false, statement});
    return true;
  }
  if (const auto* evaluate = as<EvaluateStatement>(statement)) {
    // A WHEN with no statements of its own shares those of the next one.
    std::vector<OptNodes> bodies;
    const std::size_t count = evaluate->when_clauses.size();
    for (std::size_t i = 0; i < count; ++i) {
      const auto& clause = evaluate->when_clauses[i];
      if (!clause->statements.empty() || i + 1 == count) bodies.push_back(to_read(clause->statements));
    }
    const auto other = evaluate->default_when;
    if (other) bodies.push_back(to_read(other->statements));
    frames_.push_back(BranchFrame{std::move(bodies), !other, statement});
    return true;
  }
  const std::vector<Body> bodies = bodies_of(*statement, BodyOrder::Declared);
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
    frames_.push_back(BranchFrame{std::move(group->bodies), !covers_all});
  }
  return true;
}

}  // namespace fernwick

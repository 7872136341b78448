#include "analysis/file_order/walk.hpp"
#include "models/statements/control.hpp"
#include "models/statements/io.hpp"
#include "models/statements/kinds.hpp"

// What each statement does to the state of the files, and the rules it may break.
namespace fernwick {

// A file gets its number when the walk first meets it.
void FileOrderWalk::open(Step& step, Detail& detail) {
  const ASTNode& node = *step.node;
  const Row<const Text*>& files = detail.files;
  if (!std::exchange(detail.ids_known, true)) {
    for (std::size_t i = 0; i < files.size(); ++i) detail.ids[i] = files_.id_of(*files[i], true);
  }
  const std::span<const int> ids(detail.ids.begin(), detail.ids.end());
  if (!step.writes) step.writes = &model_.writes_of(node);
  const DataModel::Writes& writes = *step.writes;
  for (Path& path : *current_) {
    const Masks before = path.files;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const int id = ids[i];
      if (id < 0) continue;
      if (mask_of(path.files, id) == opened) {
        report(IOViolationKind::DoubleOpen, *files[i], &node,
               concat("File '", files[i]->view(), "' is already open (duplicate OPEN)"));
      }
      if (path.files.size() <= static_cast<std::size_t>(id)) path.files.resize(id + 1, never);
      path.files[id] = opened;
    }
    // Its status fields now tell whether it succeeded.
    model_.write(path, writes);
    model_.note_open(path, ids, before);
  }
  settle(*current_);
}

void FileOrderWalk::close(const Step& step, Detail& detail) {
  const ASTNode& node = *step.node;
  const Row<const Text*>& files = detail.files;
  if (!detail.ids_known && !current_->empty()) {
    detail.ids_known = true;
    for (std::size_t i = 0; i < files.size(); ++i) detail.ids[i] = files_.id_of(*files[i], true);
  }
  for (Path& path : *current_) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      const Text& file = *files[i];
      const int id = detail.ids[i];
      if (id < 0) continue;
      const std::uint8_t was = mask_of(path.files, id);
      // After an OPEN that the program saw fail, what it does with the file is no fault of order.
      if (!(was & (opened | failed))) {
        if (was & closed) {
          report(IOViolationKind::DoubleClose, file, &node,
                 concat("CLOSE of file '", file.view(), "' that is already closed (duplicate CLOSE)"));
        } else {
          report(IOViolationKind::CloseNotOpen, file, &node,
                 concat("CLOSE of file '", file.view(), "' that was never opened"));
        }
      }
      // A file that was never opened is not taken for closed, so closing it again gives the same answer.
      if (!(was & (opened | failed)) || detail.keeps_open[i]) continue;
      if (path.files.size() <= static_cast<std::size_t>(id)) path.files.resize(id + 1, never);
      path.files[id] = static_cast<std::uint8_t>((was & ~(opened | failed)) | closed);
    }
  }
  settle(*current_);
}

void FileOrderWalk::check_open(const Step& step, Detail& detail) {
  static constexpr std::string_view verbs[] = {"READ", "WRITE", "REWRITE", "DELETE", "START"};
  const OptText& file = *detail.file;
  const IOViolationKind kind = detail.use;
  const ASTNode& node = *step.node;
  if (file.empty()) return;
  if (detail.id < 0) detail.id = files_.id_of(file);
  const int id = detail.id;
  if (std::ranges::all_of(*current_,
                          [&](const Path& path) { return mask_of(path.files, id) & (opened | failed); })) {
    return;
  }
  report(kind, file, &node,
         concat(verbs[static_cast<int>(kind) - 1], " on file '", file.view(), "' before it was OPENed"));
}

// Left open: open on some path, in every state it may be in there. Where the caller decides which of its
// states a called program starts from, a file is left open where some path has it open and none closed.
void FileOrderWalk::report_left_open(const Paths& paths, const ASTNode* ending) {
  const Location location = ending ? own_location(*ending) : Location{};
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
    report(IOViolationKind::FileLeftOpen, key, ending,
           location
               ? concat("File '", key.view(), "' is still open when program terminates (STOP RUN / GOBACK)")
               : concat("File '", key.view(), "' is still open at end of program (missing CLOSE statement)"));
  }
}

void FileOrderWalk::report(IOViolationKind kind, const Text& file, const ASTNode* statement,
                           std::string message) {
  if (quiet_) return;
  // The same rule broken by the same statement for the same file is one fault, however often it is met. The
  // statement is told by itself, not by its location, which may be kept as bare numbers without an object.
  const auto key =
      concat(static_cast<int>(kind), ':', reinterpret_cast<std::uintptr_t>(statement), ':', file.view());
  if (!listed_.insert(key).second) return;
  found_.append(make<FileOrderViolation>(
      {kind, file, statement ? own_location(*statement) : Location{}, Text(message)}));
}

}  // namespace fernwick

#include "analysis/file_order/walk.hpp"

// The paths that reach a point: merging those whose files agree, and past the bound all of them.
namespace fernwick {
namespace {

/// Without the `never` entries at its end, so that equal states are equal vectors.
void tidy(Masks& masks) {
  while (!masks.empty() && masks.back() == never) masks.pop_back();
}

/// Whether every state a file may be in on `specific` is one it may be in on `general`.
bool covers(const Masks& general, const Masks& specific) {
  for (std::size_t i = 0; i < specific.size(); ++i) {
    if (specific[i] & ~mask_of(general, static_cast<int>(i))) return false;
  }
  return true;
}

}  // namespace

bool FileOrderWalk::join_into(State& into, const State& from) {
  if (!from) return false;
  if (!into) {
    into = from;
    return true;
  }
  return join_paths(*into, *from);
}

bool FileOrderWalk::join_paths(Paths& into, const Paths& from) {
  bool grew = false;
  for (const Path& path : from) grew = add_path(into, path) || grew;
  return grew;
}

// Paths whose files agree become one, knowing what both know. Past the bound all become one, whose files
// may be whatever they were on any; a path that such a one covers adds nothing to it.
bool FileOrderWalk::add_path(Paths& into, Path path) {
  tidy(path.files);
  const auto place = std::ranges::lower_bound(into, path.files, {}, &Path::files);
  if (place != into.end() && place->files == path.files) return model_.join(place->facts, path.facts);
  if (merged_ && std::ranges::any_of(into, [&](const Path& other) {
        return covers(other.files, path.files) && model_.subsumes(other.facts, path.facts);
      })) {
    return false;
  }
  into.insert(place, std::move(path));
  if (into.size() <= limits::file_order_paths) return true;
  merged_ = true;
  Path all = merged(into);
  all.facts = std::move(into.front().facts);
  for (std::size_t i = 1; i < into.size(); ++i) model_.join(all.facts, into[i].facts);
  into.assign(1, std::move(all));
  return true;
}

Path FileOrderWalk::merged(const Paths& paths) const {
  Path all;
  for (const Path& path : paths) {
    all.files.resize(std::max(all.files.size(), path.files.size()), never);
    for (std::size_t id = 0; id < all.files.size(); ++id)
      all.files[id] |= mask_of(path.files, static_cast<int>(id));
  }
  tidy(all.files);
  return all;
}

void FileOrderWalk::settle(Paths& paths) {
  Paths settled;
  for (Path& path : paths) add_path(settled, std::move(path));
  paths = std::move(settled);
}

}  // namespace fernwick

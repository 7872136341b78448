/*
 * Turns the member name of a COPY statement into the absolute path of a file. CopybookLocator
 * answers from its cache, then for unqualified names from an index of the directories, and
 * otherwise through find_copybook_file, which probes the disk name by name. Both the index and the
 * full search check containment and size before an answer is cached; a cached answer is returned
 * without repeating the checks. The settings are read from the configuration object on each call,
 * whereas the cache and the index stay as they are once filled.
 */
#include "support/bind.hpp"

// Finds the file of a COPY member below the search directories, and never one outside them.
namespace fernwick {
namespace {

nb::object path_of(const Any& text) { return library<"pathlib", "Path">()(text.get()); }
Text joined(const Any& folder, const Any& name) {
  return Text::adopt(library<"os.path", "join">()(folder.get(), name.get()));
}
// isfile and isdir follow links and answer false for a missing path, whereas listdir and getsize
// raise OSError, which callers have to expect.
bool is_file(const Any& path) { return truthy(library<"os.path", "isfile">()(path.get())); }
bool is_folder(const Any& path) { return truthy(library<"os.path", "isdir">()(path.get())); }
nb::object entries_of(const Any& folder) { return library<"os", "listdir">()(folder.get()); }
nb::object size_of(const Text& path) { return library<"os.path", "getsize">()(path); }
// abspath folds the path as text and does not follow links. A linked file therefore keeps the
// folder it was listed in, which folder_rank relies on.
Text absolute(const Any& path) { return Text::adopt(library<"os.path", "abspath">()(path.get())); }
template <Literal name>
nb::handle error_class() {
  return library<"fernwick.preprocess.models", name>();
}

/// The search settings as callers hand them over: a `CopybookSearchPath` or an object like it.
using SearchConfig = Like<"fernwick.preprocess.models.CopybookSearchPath", "directories">;

/// The settings as this search reads them, from any object that has their attributes.
struct SearchSettings {
  Any directories_given;  ///< As the settings hold it, for the not-found error.
  std::vector<Text> directories, extensions;
  bool case_sensitive = false;
  nb::object max_file_size;

  // Copies the directories and extensions into lists of text, so that one search works on fixed
  // values. Only directories_given remains the caller's own object.
  static SearchSettings of(const Any& config) {
    SearchSettings settings;
    settings.directories_given = attribute_of(config, "directories"_t);
    settings.directories = paths_in(settings.directories_given);
    settings.extensions = paths_in(attribute_of(config, "extensions"_t));
    settings.case_sensitive = truthy(attribute_of(config, "case_sensitive"_t).get());
    settings.max_file_size = attribute_of(config, "max_file_size"_t).to_python();
    return settings;
  }

  /// `text` upper-cased unless the search heeds case.
  Text key(const Text& text) const { return case_sensitive ? text : text.upper(); }

 private:
  // None gives an empty list. Items may be strings or path objects, since os.fspath takes both and
  // raises TypeError for others. A bare string would be walked character by character, so callers
  // pass a collection.
  static std::vector<Text> paths_in(const Any& items) {
    std::vector<Text> paths;
    if (items.is_none()) return paths;
    for (nb::handle item : nb::iter(items.get()))
      paths.push_back(Text::adopt(library<"os", "fspath">()(item)));
    return paths;
  }
};

/// The name without its last suffix; a dot that opens or ends the name starts none.
Text stem_of(const Text& name) {
  const std::string_view text = name.view();
  const auto dot = text.rfind('.');
  // PAYROLL.cpy gives PAYROLL and A.B.cpy gives A.B, while .profile and "NAME." stay whole.
  if (dot == text.npos || dot == 0 || dot + 1 == text.size()) return name;
  return Text(text.substr(0, dot));
}

/// A ".." segment, whichever slash separates it.
bool climbs(std::string_view path) {
  std::size_t start = 0;
  // The start may equal the size: after the slash of "a/" it is 2, and the last segment is empty.
  // Whole segments are compared, so "a..b" does not climb but "lib\..\x" does.
  while (start <= path.size()) {
    const auto end = path.find_first_of("/\\", start);
    if (path.substr(start, end == path.npos ? path.npos : end - start) == "..") return true;
    if (end == path.npos) break;
    start = end + 1;
  }
  return false;
}

[[noreturn]] void refuse(const Any& path, const OptText& message = {}, const Any& cause = {}) {
  // Without a message the error class is called with the path alone, which leaves the wording to
  // the class.
  nb::object error = message.is_none() ? nb::object(error_class<"PathTraversalError">()(path.get()))
                                       : nb::object(error_class<"PathTraversalError">()(path.get(), message));
  // Sets what `raise ... from` would set, so the traceback shows the underlying failure.
  if (!cause.is_none()) error.attr("__cause__") = cause.get();
  throw_exception(error);
}

/// The canonical file must be the canonical base or lie beneath it.
void check_containment(const Any& file_path, const Any& base_directory) {
  try {
    // Both sides are resolved, because links count on both: a link inside the base that leads out
    // of it is refused, and a base that is itself a link still contains its files.
    const nb::object file = path_of(file_path).attr("resolve")(),
                     base = path_of(base_directory).attr("resolve")();
    try {
      file.attr("relative_to")(base);
    } catch (nb::python_error& outside) {
      // relative_to reports a path outside the base with ValueError; other errors go on to the
      // outer handler.
      if (!outside.matches(PyExc_ValueError)) throw;
      refuse(file_path,
             Text(concat("Resolved path '", str_of(file).view(), "' is outside search directory '",
                         str_of(base).view(), "'")),
             nb::borrow(outside.value()));
    }
  } catch (nb::python_error& failure) {
    // The refusal raised in the inner handler arrives here as well. It must pass unchanged, or it
    // would be wrapped a second time as a failed validation.
    if (failure.matches(error_class<"PathTraversalError">())) throw;
    // A path that cannot be resolved counts as outside, so a failed check never lets a file
    // through.
    refuse(file_path, Text(concat("Path validation failed: ", str_of(nb::borrow(failure.value())).view())),
           nb::borrow(failure.value()));
  }
}

// Goes through pathlib, which drops "." segments and doubled slashes but keeps "..":
// "./copy//A.cpy" becomes "copy/A.cpy". An empty path becomes ".".
Text normalize_path(const Text& path) { return str_of(path_of(path.required())); }

bool validate_path_within_directory(const Text& file_path, const Any& base_directory) {
  // This tests the text before the disk is touched, so "copy/../copy/A.cpy" is refused although it
  // would resolve to a place inside. The function returns true or throws; it does not return
  // false.
  if (climbs(file_path.required().view())) refuse(file_path);
  check_containment(file_path, base_directory);
  return true;
}

List<Text> get_available_copybooks(const SearchConfig& search_config) {
  const SearchSettings settings = SearchSettings::of(search_config);
  nb::set names;
  for (const Text& folder : settings.directories) {
    if (!is_folder(folder)) continue;
    // With no extensions configured this loop does not run, and the result is empty even if the
    // folders hold files.
    for (const Text& extension : settings.extensions) {
      const Text pattern(concat("*", extension.view()));
      for (nb::handle entry : entries_of(folder)) {
        const Text name = Text::adopt(entry);
        // An empty extension accepts every file. Otherwise the extension is the tail of a pattern,
        // such as "*.cpy", and fnmatch follows the platform's rule on case, not the case_sensitive
        // setting.
        if (!extension.empty() && !truthy(library<"fnmatch", "fnmatch">()(name, pattern))) continue;
        // The set merges equal stems: PAYROLL.cpy in one directory and payroll.cpy in another give
        // a single PAYROLL.
        if (is_file(joined(folder, name))) names.add(stem_of(name).upper().to_python());
      }
    }
  }
  return List<Text>::adopt(library<"builtins", "sorted">()(names));
}

List<Text> suggest_similar_copybooks(const Text& member_name, const SearchConfig& search_config,
                                     std::int64_t max_suggestions, double cutoff) {
  // The available names are in upper case and difflib compares case exactly, so the member is
  // upper-cased too. PAYROL against PAYROLL scores 12/13, about 0.92, well above a cutoff of 0.6.
  // difflib raises ValueError unless the count is positive and the cutoff lies between 0 and 1.
  return List<Text>::adopt(library<"difflib", "get_close_matches">()(
      member_name.required().upper(), get_available_copybooks(search_config), max_suggestions, cutoff));
}

/// The found file under the name that its directory holds, so that answers agree on file systems that
/// ignore case.
Text on_disk_casing(const Text& file_path) {
  const nb::tuple parts = nb::borrow<nb::tuple>(library<"os.path", "split">()(file_path.required()));
  const Text folder = Text::adopt(parts[0]), name = Text::adopt(parts[1]);
  nb::object entries;
  try {
    // A bare file name has an empty folder part, which listdir would not accept, so the current
    // directory is listed.
    entries = entries_of(folder.empty() ? "."_t : folder);
  } catch (nb::python_error& failure) {
    if (!failure.matches(PyExc_OSError)) throw;
    // The spelling is a refinement only: if the folder cannot be listed, the path found is still
    // good.
    return file_path;
  }
  const Text folded = Text::adopt(call_method(name.to_python(), "casefold"_t));
  Text fallback;
  for (nb::handle entry : entries) {
    const Text listed = Text::adopt(entry);
    // An exact match ends the search even after a fallback was noted, since a file system that
    // heeds case may hold both A.cpy and a.cpy. Otherwise the first entry that differs only in
    // case is used: copy/payroll.cpy becomes copy/PAYROLL.CPY.
    if (listed == name) return file_path;
    if (fallback.is_none() && Text::adopt(call_method(listed.to_python(), "casefold"_t)) == folded)
      fallback = listed;
  }
  return fallback.is_none() ? file_path : joined(folder, fallback);
}

void check_size(const Text& path, const SearchSettings& settings) {
  const nb::object size = size_of(path);
  // A file of exactly the maximum size passes. The comparison is Python's own, so the limit must
  // be a number; None would raise TypeError.
  if (size > settings.max_file_size)
    throw_exception(error_class<"CopybookSizeExceededError">()(path, size, settings.max_file_size));
}

/// The member's own name, then with each extension; ignoring case, then the same for its upper-cased,
/// lower-cased and capitalised forms.
std::vector<Text> candidate_names(const Text& member_name, const SearchSettings& settings) {
  std::vector<Text> names{member_name};
  // The first pass adds extensions to a name that is already in the list. Later passes set
  // `unique`, which also adds the bare form and drops repetitions.
  const auto with_extensions = [&](const Text& name, bool unique) {
    const auto add = [&](const Text& candidate) {
      if (!unique || std::ranges::find(names, candidate) == names.end()) names.push_back(candidate);
    };
    if (unique) add(name);
    for (const Text& extension : settings.extensions) {
      // An empty extension would only repeat the bare name.
      if (!extension.empty()) add(Text(concat(name.view(), extension.view())));
    }
  };
  with_extensions(member_name, false);
  // With ".cpy" configured, PAYROLL yields PAYROLL, PAYROLL.cpy, payroll, payroll.cpy, Payroll and
  // Payroll.cpy; the upper-cased forms are already there. The extension keeps its configured case.
  if (!settings.case_sensitive) {
    for (const Text& method : {"upper"_t, "lower"_t, "capitalize"_t})
      with_extensions(Text::adopt(call_method(member_name.to_python(), method)), true);
  }
  return names;
}

Text find_copybook_file(const Text& member_name, const SearchConfig& search_config,
                        const OptText& library_qualifier) {
  const SearchSettings settings = SearchSettings::of(search_config);
  const std::vector<Text> names = candidate_names(member_name.required(), settings);
  // The directory is the outer loop, so a match on the last candidate name in the first directory
  // beats a match on the first name in the second.
  for (const Text& search_dir : settings.directories) {
    std::vector<Text> folders{search_dir};
    // The library's folder is tried first, and the plain directory remains as a fallback.
    // Directories a and b with library LIB are searched as a/LIB, a, b/LIB, b.
    if (!library_qualifier.empty()) folders.insert(folders.begin(), joined(search_dir, library_qualifier));
    for (const Text& folder : folders) {
      for (const Text& name : names) {
        const Text path = normalize_path(joined(folder, name));
        // The checks below apply to files that exist. A climbing name that leads to no file ends
        // in the not-found error instead.
        if (!is_file(path)) continue;
        // The caller's own directory may well be "../copy": only the names that come from the source are
        // refused for climbing.
        if (climbs(member_name.view()) || climbs(library_qualifier.view())) refuse(path);
        // An absolute member name replaces the folder in os.path.join, and a link may lead
        // anywhere, so the found file is checked after joining. The base is the search directory
        // and not the library's folder. A refusal ends the search; later directories are not
        // tried.
        check_containment(path, search_dir);
        check_size(path, settings);
        return on_disk_casing(absolute(path));
      }
    }
  }
  // The same limits as in get_suggestions and in the defaults of the Python binding, so the error
  // names the members that those calls would offer.
  const List<Text> suggestions = suggest_similar_copybooks(member_name, search_config, 3, 0.6);
  throw_exception(
      error_class<"CopybookNotFoundError">()(member_name, settings.directories_given.get(), suggestions));
}

/// Resolves members through a cache of earlier answers, then an index of the search directories, then
/// the full search.
struct CopybookLocator {
  explicit CopybookLocator(SearchConfig config) : search_config(std::move(config)) {}

  SearchConfig search_config;
  Dict resolution_cache;
  Any dir_index;  ///< None until the first look-up that needs it.

  Text resolve(const Text& member_name, const OptText& library_qualifier) {
    // The member keeps its case here, so payroll and PAYROLL are cached separately even when the
    // search ignores case. The qualifier is part of the key because it can lead to another file:
    // PAYROLL::LIB.
    const Text key(concat(member_name.required().view(), "::", library_qualifier.view()));
    if (const Any cached = resolution_cache.get(key); !cached.is_none()) return Text::adopt(cached.get());
    // The index covers only files directly in the search directories and knows nothing of library
    // folders, so a qualified member goes straight to the full search.
    if (library_qualifier.is_none()) {
      const SearchSettings settings = SearchSettings::of(search_config);
      if (dir_index.is_none()) dir_index = build_directory_index();
      if (const OptText hit = indexed(settings.key(member_name), settings); !hit.is_none()) {
        // The index stores paths without checking them, so containment and size are tested here,
        // before the answer is cached. A failure is thrown to the caller and does not fall through
        // to the full search.
        validate_indexed_result(hit);
        check_size(hit, settings);
        resolution_cache.set(key, hit);
        return hit;
      }
    }
    // A miss in the index is not final. The full search looks at the disk again, so it finds a
    // file added after the index was built, and it raises the not-found error with suggestions.
    // Failures are not cached.
    const Text found = find_copybook_file(member_name, search_config, library_qualifier);
    resolution_cache.set(key, found);
    return found;
  }

  /// Every regular file directly in a search directory, under its name and under its stem. A file's own
  /// name outranks another file's stem, so that PAYROLL.cpy is never hidden behind PAYROLL.bak.
  Dict build_directory_index() const {
    const SearchSettings settings = SearchSettings::of(search_config);
    // Kept apart until all directories are read, because a stem from an early directory must not
    // block a file's own name from a later one.
    Dict names, stems;
    for (const Text& folder : settings.directories) {
      if (!is_folder(folder)) continue;
      nb::object entries;
      try {
        entries = entries_of(folder);
      } catch (nb::python_error& failure) {
        if (!failure.matches(PyExc_OSError)) throw;
        // A directory that cannot be listed is passed over, as a missing one is, and the others
        // are still indexed.
        continue;
      }
      for (nb::handle entry : entries) {
        const Text name = Text::adopt(entry), path = joined(folder, name);
        if (!is_file(path)) continue;
        const Text value = absolute(path);
        // The first file under a key stays, so earlier directories win. Between two stems in one
        // directory, such as PAYROLL.cpy and PAYROLL.bak, the order of the listing decides.
        if (const Text key = settings.key(name); !names.contains(key)) names.set(key, value);
        if (const Text key = settings.key(stem_of(name)); !stems.contains(key)) stems.set(key, value);
      }
    }
    // Stems fill only the keys that no file's own name has claimed.
    for (const auto& [key, value] : stems.entries()) {
      if (!names.contains(key)) names.set(key, value);
    }
    return names;
  }

  // One directory that contains the file is enough. Refusals are held back until all directories
  // have been tried, and then the last one is raised; an error of another kind is passed on at
  // once.
  void validate_indexed_result(const Text& result) const {
    const SearchSettings settings = SearchSettings::of(search_config);
    nb::object last;
    for (const Text& folder : settings.directories) {
      try {
        validate_path_within_directory(result, folder);
        return;
      } catch (nb::python_error& failure) {
        if (!failure.matches(error_class<"PathTraversalError">())) throw;
        last = nb::borrow(failure.value());
      }
    }
    if (last.is_valid()) throw_exception(last);
    // Reached only when no directories are configured, since otherwise the loop has returned or
    // left an error behind.
    refuse(result, "not within any configured search directory"_t);
  }

  static constexpr auto fields = Fields{field("search_config", &CopybookLocator::search_config),
                                        field("_resolution_cache", &CopybookLocator::resolution_cache),
                                        field("_dir_index", &CopybookLocator::dir_index)};

 private:
  /// Where a file of the index lies among the search directories.
  static std::size_t folder_rank(const Text& file, const SearchSettings& settings) {
    const Text folder = Text::adopt(library<"os.path", "dirname">()(file));
    for (std::size_t rank = 0; rank < settings.directories.size(); ++rank) {
      // Compares absolute paths as text. A directory listed twice gets the rank of its first
      // place.
      if (absolute(settings.directories[rank]) == folder) return rank;
    }
    // An unknown folder ranks behind all the configured ones, yet still below the starting value
    // of best_rank in `indexed`, so such a hit can be used if there is no better one.
    return settings.directories.size();
  }

  /// As the full search finds it: in the first directory that has one, the member's own file, else the
  /// member with the first extension that it has. Failing those, a file whose stem it is.
  OptText indexed(const Text& key, const SearchSettings& settings) const {
    // The index holds stems among its keys, so a hit counts only if the file's own name is the one
    // wanted. PAYROLL may lead to PAYROLL.bak through its stem; the base name then differs, and
    // the hit is dropped here.
    const auto named = [&](const Text& wanted) -> OptText {
      const Any value = from_python<Dict>(dir_index.get()).get(wanted);
      if (value.is_none()) return {};
      const Text file = Text::adopt(value.get());
      return settings.key(Text::adopt(library<"os.path", "basename">()(file))) == wanted ? OptText(file)
                                                                                         : OptText();
    };
    std::vector<Text> names{key};
    for (const Text& extension : settings.extensions) {
      // The key is already folded, so the extension must be folded too: PAYROLL with ".cpy" looks
      // for PAYROLL.CPY when case is ignored.
      if (!extension.empty()) names.emplace_back(concat(key.view(), settings.key(extension).view()));
    }
    OptText best;
    std::size_t best_rank = std::numeric_limits<std::size_t>::max();
    for (const Text& name : names) {
      const OptText hit = named(name);
      if (hit.is_none()) continue;
      // The strict comparison keeps the earlier candidate within one directory, while an earlier
      // directory beats it. With extensions .cpy and .cbl, b/PAYROLL.cpy has rank 1 and
      // a/PAYROLL.cbl rank 0, so the .cbl file in a is chosen, as in the full search.
      if (const std::size_t rank = folder_rank(hit, settings); rank < best_rank) {
        best = hit;
        best_rank = rank;
      }
    }
    // The stem comes last, and it reaches files whose extension is not configured, such as
    // PAYROLL.txt, which the full search would not try. If the key is missing as well, the result
    // is none and the full search takes over.
    return best.is_none() ? text_or_none(from_python<Dict>(dir_index.get()).get(key)) : best;
  }
};

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_preprocess_copybook_locator, module) {
  module.doc() = "Finds the file of a COPY member below the search directories, and never one outside them.";
  import_modules({"fernwick.preprocess.models"});

  module.def("normalize_path", &normalize_path, "path"_a,
             "The path in this platform's own spelling, folded lexically.");
  module.def("validate_path_within_directory", &validate_path_within_directory, "file_path"_a,
             "base_directory"_a,
             "True when the path, links followed, lies within the directory; `PathTraversalError` otherwise, "
             "also for any '..' segment.");
  module.def(
      "find_copybook_file", &find_copybook_file, "member_name"_a, "search_config"_a,
      "library_qualifier"_a = nb::none(),
      "The absolute path of the member's file, trying the library's folder first in each search directory.");
  module.def("get_available_copybooks", &get_available_copybooks, "search_config"_a,
             "The upper-cased stems of the files in the search directories, sorted.");
  module.def("suggest_similar_copybooks", &suggest_similar_copybooks, "member_name"_a, "search_config"_a,
             "max_suggestions"_a = 3, "cutoff"_a = 0.6,
             "The available members closest to the name, best first.");
  module.def("_on_disk_casing", &on_disk_casing, "file_path"_a);

  bind_class<CopybookLocator>(
      module, "CopybookLocator",
      "Resolves copybook members for one search configuration, remembering its answers.")
      .def(Init<SearchConfig>(), "search_config"_a)
      .def("resolve", &CopybookLocator::resolve, "member_name"_a, "library_qualifier"_a = nb::none(),
           "The absolute path of the member's file.")
      .def(
          "normalize", [](const CopybookLocator&, const Text& path) { return normalize_path(path); },
          "path"_a, "The path in this platform's own spelling.")
      .def(
          "validate",
          [](const CopybookLocator&, const Text& file_path, const Any& base) {
            return validate_path_within_directory(file_path, base);
          },
          "file_path"_a, "base_directory"_a, "True when the path lies within the directory.")
      .def(
          "get_suggestions",
          [](const CopybookLocator& self, const Text& member_name) {
            return suggest_similar_copybooks(member_name, self.search_config, 3, 0.6);
          },
          "member_name"_a, "The available members closest to the name, best first.")
      .def(
          "list_available",
          [](const CopybookLocator& self) { return get_available_copybooks(self.search_config); },
          "The upper-cased stems of the files in the search directories, sorted.")
      .def("_build_directory_index", &CopybookLocator::build_directory_index)
      .def("_validate_indexed_result", &CopybookLocator::validate_indexed_result, "result"_a);
  // _on_disk_casing is left out, so a star import does not bring it in, though it can still be
  // called by name.
  module.attr("__all__") =
      List<Text>{"normalize_path"_t,          "validate_path_within_directory"_t, "find_copybook_file"_t,
                 "get_available_copybooks"_t, "suggest_similar_copybooks"_t,      "CopybookLocator"_t};
}

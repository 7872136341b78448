#include "analysis/unused_variables.hpp"

#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "lexer/words.hpp"
#include "models/data_items.hpp"
#include "models/node_core/walk.hpp"
#include "models/program/file_description.hpp"

namespace fernwick {
namespace {

const std::unordered_set<std::string_view>& non_identifier_words() {
  static const auto* words = [] {
    const std::vector<std::string_view> reserved = reserved_words();
    return new std::unordered_set<std::string_view>(reserved.begin(), reserved.end());
  }();
  return *words;
}

// DB2's own areas, which every SQL program includes: they define their own fields and name none of the
// program's.
constexpr std::string_view db2_areas[] = {"SQLCA", "SQLDA"};

// Whether some of the program's references are unknown. A tree keeps bare names, so one without the words
// of its text has lost those in subscripts and clauses; a member that was never read in could hold any.
bool misses_code(const CobolProgram& program) {
  return program.referenced_names.is_none() || any_of(program.unexpanded_members, [](const Dict& member) {
           return text_or_none(member.get("division"_t)) != "IDENTIFICATION" &&
                  !is_one_of(std::string_view(str_of(member.get("name"_t)).upper().view()), db2_areas);
         });
}

constexpr int renames_level = 66;

struct Entry {
  Ref<CobolDataItem> item;
  std::string key;             ///< The upper-case name.
  std::ptrdiff_t parent = -1;  ///< The entry above, or -1 for one at the top of its section.
  std::size_t end = 0;         ///< The last entry below it.
  std::ptrdiff_t record = -1;  ///< Of a level-66 entry, the record before it.
  bool global = false, named = false;
};

// The entries of each section in source order, each item before those below it.
std::vector<Entry> entries_of(const CobolProgram& program) {
  std::vector<Entry> entries;
  const auto data = program.get_division("DATA"_t);
  if (!data) return entries;
  std::unordered_map<PyObject*, std::size_t> places;
  for (const auto& section : data->section_nodes()) {
    std::unordered_set<PyObject*> global_records;
    for (const auto& child : section->children) {
      const auto* file = as<CobolFileDescription>(*child);
      if (!file || !file->is_global) continue;
      for (const Any& record : file->data_records) global_records.insert(record.ptr());
    }
    std::ptrdiff_t record = -1;
    for (const Ref<ASTNode>& top : section->data_items) {
      for (const Ref<ASTNode>& node : depth_first(*top)) {
        const auto item = ref_if<CobolDataItem>(node);
        if (!item) continue;
        Entry entry{.item = item, .key = ascii_upper(item->name.view())};
        if (const auto found = places.find(item->parent().ptr()); found != places.end())
          entry.parent = static_cast<std::ptrdiff_t>(found->second);
        entry.global = item->is_global || global_records.contains(item.ptr()) ||
                       (entry.parent >= 0 && entries[entry.parent].global);
        const auto place = static_cast<std::ptrdiff_t>(entries.size());
        if (item->level == renames_level) {
          entry.record = record;
        } else if (entry.parent < 0) {
          record = place;
        }
        entry.end = entries.size();
        places.emplace(item.ptr(), entries.size());
        entries.push_back(std::move(entry));
      }
    }
  }
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (entries[i].parent >= 0) {
      std::size_t& end = entries[entries[i].parent].end;
      end = std::max(end, entries[i].end);
    }
  }
  return entries;
}

bool is_filler(const Entry& entry) { return entry.key.empty() || entry.key == "FILLER"; }

// Which entries are used. Each name of the program's text marks the entries of that name, and the records
// of a file of that name, which stands above them; the marks then spread to the entries above and below.
class UseFinder {
 public:
  explicit UseFinder(std::vector<Entry>& entries) : entries_(entries), next_(entries.size(), none) {
    for (std::size_t i = entries.size(); i-- > 0;) {
      const Entry& entry = entries[i];
      if (!is_filler(entry)) {
        const auto [first, added] = first_.try_emplace(entry.key, i);
        if (!added) next_[i] = std::exchange(first->second, i);
      }
      const Text file = text_or_none(entry.item->metadata.get("fd_file_name"_t));
      if (entry.parent < 0 && !file.empty())
        records_[file_names_.emplace_back(ascii_upper(file.view()))].push_back(i);
    }
  }

  /// The names of a program contained in this one mark only GLOBAL entries.
  void mark_names_of(const CobolProgram& program, bool global_only) {
    std::string key;
    for (const nb::handle name : program.referenced_names.get()) {
      if (!Text::accepts(name)) continue;
      key = Text::view_of(name);
      for (char& c : key) c = to_upper(c);
      mark(key, global_only);
    }
  }

  /// Of what the contained programs, at any depth, name.
  void mark_names_of_contained(const CobolProgram& program) {
    if (std::ranges::none_of(entries_, &Entry::global)) return;
    std::vector<Ref<CobolProgram>> pending = program.contained_programs.snapshot();
    std::unordered_set<PyObject*> seen;
    while (!pending.empty()) {
      check_interrupt();
      const Ref<CobolProgram> inner = std::move(pending.back());
      pending.pop_back();
      if (!seen.insert(inner.ptr()).second) continue;
      if (misses_code(*inner)) {
        for (Entry& entry : entries_) entry.named |= entry.global;
      } else {
        mark_names_of(*inner, true);
      }
      for (const auto& nested : inner->contained_programs) pending.push_back(nested);
    }
  }

  /// An entry that another redefines is named in that entry.
  void mark_redefined() {
    for (const Entry& entry : entries_) {
      if (!entry.item->redefines.empty()) mark(ascii_upper(entry.item->redefines.view()), false);
    }
  }

  /// A level-66 entry that is named uses every entry of the range it renames.
  void mark_renamed_ranges() {
    std::unordered_map<std::size_t, std::unordered_map<std::string_view, std::size_t>> records;
    std::vector<int> covering(entries_.size() + 1, 0);
    bool covers = false;
    for (const Entry& entry : entries_) {
      if (entry.item->level != renames_level || !entry.named || entry.record < 0) continue;
      const auto record = static_cast<std::size_t>(entry.record);
      const auto [places, added] = records.try_emplace(record);
      if (added) {
        for (std::size_t i = record; i <= entries_[record].end; ++i)
          places->second.try_emplace(entries_[i].key, i);
      }
      const auto find = [&](const OptText& name) -> std::optional<std::size_t> {
        const auto found = places->second.find(ascii_upper(name.view()));
        return name.empty() || found == places->second.end() ? std::nullopt : std::optional(found->second);
      };
      const auto start = find(entry.item->renames);
      if (!start) continue;
      const std::size_t last = entries_[find(entry.item->renames_thru).value_or(*start)].end;
      if (last < *start) continue;
      ++covering[*start];
      --covering[last + 1];
      covers = true;
    }
    if (!covers) return;
    for (std::size_t i = 0, depth = 0; i < entries_.size(); ++i) {
      depth += covering[i];
      if (depth > 0) entries_[i].named = true;
    }
  }

  /// Whether each entry is used: named, or above or below one that is.
  std::vector<bool> used() const {
    const std::size_t count = entries_.size();
    std::vector<bool> above(count, false), below(count, false), used(count, false);
    for (std::size_t i = 0; i < count; ++i) {
      const std::ptrdiff_t parent = entries_[i].parent;
      above[i] = parent >= 0 && (entries_[parent].named || above[parent]);
    }
    for (std::size_t i = count; i-- > 0;) {
      const std::ptrdiff_t parent = entries_[i].parent;
      if (parent >= 0 && (entries_[i].named || below[i])) below[parent] = true;
    }
    for (std::size_t i = 0; i < count; ++i) used[i] = entries_[i].named || above[i] || below[i];
    return used;
  }

 private:
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  void mark(std::string_view key, bool global_only) {
    const auto mark_entry = [&](std::size_t i) {
      if (!global_only || entries_[i].global) entries_[i].named = true;
    };
    if (const auto first = first_.find(key); first != first_.end()) {
      for (std::size_t i = first->second; i != none; i = next_[i]) mark_entry(i);
    }
    if (records_.empty()) return;
    if (const auto records = records_.find(key); records != records_.end())
      std::ranges::for_each(records->second, mark_entry);
  }

  std::vector<Entry>& entries_;
  /// The first entry of each name, and after each entry the next of its name.
  std::unordered_map<std::string_view, std::size_t> first_;
  std::vector<std::size_t> next_;
  std::deque<std::string> file_names_;
  std::unordered_map<std::string_view, std::vector<std::size_t>> records_;  ///< Of each file.
};

}  // namespace

bool is_non_identifier_word(std::string_view upper_case_word) {
  return non_identifier_words().contains(upper_case_word);
}

Ref<UnusedVariableReport> UnusedVariableAnalyzer::analyze(const Ref<CobolProgram>& program) const {
  const CollectorPause pause;
  std::vector<Entry> entries = entries_of(*program);
  auto report = make<UnusedVariableReport>({.program_name = program->program_name});
  report->total_variables =
      std::ranges::count_if(entries, [](const Entry& entry) { return !is_filler(entry); });
  if (misses_code(*program)) return report;

  UseFinder finder(entries);
  finder.mark_names_of(*program, false);
  finder.mark_names_of_contained(*program);
  finder.mark_redefined();
  finder.mark_renamed_ranges();
  const std::vector<bool> used = finder.used();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CobolDataItem& item = *entries[i].item;
    if (!used[i] && !is_filler(entries[i]))
      report->unused_items.append(make<UnusedVariableItem>({item.name, item.location}));
  }
  return report;
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_analysis_unused_variables, module) {
  module.doc() = "The data items of a program that nothing names.";
  import_modules({"fernwick.models.program", "fernwick.models.data_items"});
  bind_record<UnusedVariableItem>(module, "UnusedVariableItem", "A data item that nothing names.");
  bind_record<UnusedVariableReport>(module, "UnusedVariableReport",
                                    "The data items of a program that nothing names, out of all it has.");
  bind_class<UnusedVariableAnalyzer>(module, "UnusedVariableAnalyzer",
                                     "Finds the data items that could be deleted without a trace.")
      .def(Init<>())
      .def("analyze", &UnusedVariableAnalyzer::analyze, "ast"_a,
           "The program's `UnusedVariableReport`. An entry is used when anything outside it names it, a "
           "group above it, an entry below it or an entry that redefines it; a file's name stands for its "
           "records, and a level-66 entry for the range it renames. No entry is reported when some "
           "references are unknown: a COPY member was not read in, or the tree lacks `referenced_names`.");
  module.attr("_NON_IDENTIFIER_WORDS") = frozenset_of(reserved_words());
}

#include <ranges>
#include <span>
#include <unordered_map>

#include "models/data_items.hpp"
#include "models/node_core/walk.hpp"
#include "models/program/program.hpp"
#include "models/statements/misc.hpp"
#include "support/bind.hpp"
#include "support/guard.hpp"

// The record layouts of one program: which item a name in the PROCEDURE DIVISION means, the records of
// each file, and what the FILE-CONTROL entries say of the files.
namespace fernwick {
namespace {

/// What the index knows of one data item or condition name. Hashable, as are the fields it resolves to.
struct FieldSpec {
  Text name;            ///< Upper-cased.
  Text qualified_name;  ///< The names of its path, record first, joined by dots.
  Any path;  ///< A tuple of upper-cased names from the outermost record down to the item; FILLER is left out.
  int level = 0;
  OptText picture, usage;
  Any condition_values;  ///< A tuple: the values of a condition name; empty for any other item.
  bool is_group = false;

  using Self = FieldSpec;
  static constexpr auto fields =
      Fields{field("name", &Self::name),
             field("qualified_name", &Self::qualified_name),
             field("path", &Self::path).typed("tuple[str, ...]"),
             field("level", &Self::level),
             field("picture", &Self::picture),
             field("usage", &Self::usage),
             field("condition_values", &Self::condition_values).typed("tuple[str, ...]"),
             field("is_group", &Self::is_group)};
};

/// A name that the index resolved: its spec, the record that holds it and the item itself.
struct ResolvedField {
  Ref<FieldSpec> spec;
  Ref<CobolDataItem> record, item;

  using Self = ResolvedField;
  static constexpr auto fields =
      Fields{field("spec", &Self::spec), field("record", &Self::record), field("item", &Self::item)};
};

/// A file's FILE-CONTROL entry, as far as the analyses need it.
struct FileFacts {
  Text file_name;
  OptText organization, access_mode, record_key, file_status_field;

  using Self = FileFacts;
  static constexpr auto fields =
      Fields{field("file_name", &Self::file_name), field("organization", &Self::organization),
             field("access_mode", &Self::access_mode), field("record_key", &Self::record_key),
             field("file_status_field", &Self::file_status_field)};
};

std::string key_of(std::string_view name) { return ascii_upper(strip(name)); }

/// An item that the DB2 precompiler or the CICS translator adds to every program that uses them.
struct AddedItem {
  int level;
  std::string_view name, picture = {}, usage = "DISPLAY";
  int occurs = 0;
};

// EXEC SQL INCLUDE SQLCA.
constexpr AddedItem sql_communication_area[] = {
    {1, "SQLCA"},
    {5, "SQLCAID", "X(8)"},
    {5, "SQLCABC", "S9(9)", "COMP-5"},
    {5, "SQLCODE", "S9(9)", "COMP-5"},
    {5, "SQLERRM"},
    {49, "SQLERRML", "S9(4)", "COMP-5"},
    {49, "SQLERRMC", "X(70)"},
    {5, "SQLERRP", "X(8)"},
    {5, "SQLERRD", "S9(9)", "COMP-5", 6},
    {5, "SQLWARN"},
    {10, "SQLWARN0", "X"},
    {10, "SQLWARN1", "X"},
    {10, "SQLWARN2", "X"},
    {10, "SQLWARN3", "X"},
    {10, "SQLWARN4", "X"},
    {10, "SQLWARN5", "X"},
    {10, "SQLWARN6", "X"},
    {10, "SQLWARN7", "X"},
    {5, "SQLEXT"},
    {10, "SQLWARN8", "X"},
    {10, "SQLWARN9", "X"},
    {10, "SQLWARNA", "X"},
    {10, "SQLSTATE", "X(5)"},
};

// The EXEC interface block, in the LINKAGE SECTION of every program with EXEC CICS.
constexpr AddedItem exec_interface_block[] = {
    {1, "DFHEIBLK"},
    {2, "EIBTIME", "S9(7)", "COMP-3"},
    {2, "EIBDATE", "S9(7)", "COMP-3"},
    {2, "EIBTRNID", "X(4)"},
    {2, "EIBTASKN", "S9(7)", "COMP-3"},
    {2, "EIBTRMID", "X(4)"},
    {2, "DFHEIGDI", "S9(4)", "COMP"},
    {2, "EIBCPOSN", "S9(4)", "COMP"},
    {2, "EIBCALEN", "S9(4)", "COMP"},
    {2, "EIBAID", "X"},
    {2, "EIBFN", "X(2)"},
    {2, "EIBRCODE", "X(6)"},
    {2, "EIBDS", "X(8)"},
    {2, "EIBREQID", "X(8)"},
    {2, "EIBRSRCE", "X(8)"},
    {2, "EIBSYNC", "X"},
    {2, "EIBFREE", "X"},
    {2, "EIBRECV", "X"},
    {2, "EIBSEND", "X"},
    {2, "EIBATT", "X"},
    {2, "EIBEOC", "X"},
    {2, "EIBFMH", "X"},
    {2, "EIBCOMPL", "X"},
    {2, "EIBSIG", "X"},
    {2, "EIBCONF", "X"},
    {2, "EIBERR", "X"},
    {2, "EIBERRCD", "X(4)"},
    {2, "EIBSYNRB", "X"},
    {2, "EIBNODAT", "X"},
    {2, "EIBRESP", "S9(8)", "COMP"},
    {2, "EIBRESP2", "S9(8)", "COMP"},
    {2, "EIBRLDBK", "X"},
};

/// A record of such items, whose first is the record itself. It belongs to no tree.
Ref<CobolDataItem> added_record(std::span<const AddedItem> items) {
  std::vector<Ref<CobolDataItem>> open;
  Ref<CobolDataItem> record;
  for (const AddedItem& entry : items) {
    auto item = make<CobolDataItem>(Text(entry.name), entry.level, Location());
    if (!entry.picture.empty()) item->picture = Text(entry.picture);
    item->usage = Text(entry.usage);
    if (entry.occurs > 0) item->occurs = entry.occurs;
    while (!open.empty() && open.back()->level >= entry.level) open.pop_back();
    if (open.empty()) {
      record = item;
    } else {
      open.back()->add_child(item);
    }
    open.push_back(item);
  }
  return record;
}

/// A data reference as written: its name, the qualifiers that follow OF or IN, and whether a part of it
/// is selected by reference modification. Subscripts are passed over.
struct Reference {
  std::string name;
  std::vector<std::string> qualifiers;
  bool is_part = false;
  bool is_valid = false;

  static Reference of(std::string_view text) {
    Reference reference;
    std::vector<std::string> words;
    int depth = 0;
    std::string word;
    for (const char c : text) {
      if (c == '(') ++depth;
      if (depth > 0) {
        reference.is_part |= c == ':';
        if (c == ')') --depth;
        if (!word.empty()) words.push_back(std::exchange(word, {}));
        continue;
      }
      if (is_space(c) || c == ',') {
        if (!word.empty()) words.push_back(std::exchange(word, {}));
      } else {
        word += to_upper(c);
      }
    }
    if (!word.empty()) words.push_back(word);
    if (words.empty() || depth != 0 || is_quote(words.front().front()) || words.size() % 2 == 0)
      return reference;
    for (std::size_t i = 1; i < words.size(); i += 2) {
      if (words[i] != "OF" && words[i] != "IN") return reference;
      reference.qualifiers.push_back(words[i + 1]);
    }
    reference.name = words.front();
    reference.is_valid = true;
    return reference;
  }
};

class ProgramLayoutIndex : public Object {
 public:
  explicit ProgramLayoutIndex(const Any& root) : program(program_of(root)) { build(*program); }

  Ref<CobolProgram> program;
  List<Text> unresolved;  ///< What the index could not see: the COPY and INCLUDE members left unexpanded.

  /// The elementary item or condition name that the reference means, or None: also for a group, a
  /// reference-modified item and a name that stays ambiguous after its qualifiers.
  OptRef<ResolvedField> resolve(const Text& name) const {
    const Reference reference = Reference::of(name.view());
    if (!reference.is_valid || reference.is_part) return nullptr;
    const Entry* entry = unique(candidates(reference));
    if (!entry || entry->spec->is_group) return nullptr;
    return make<ResolvedField>({.spec = entry->spec, .record = entry->record, .item = entry->item});
  }

  /// As `resolve`, but a group is an item too: a group compared as a whole, such as a two-byte file status.
  OptRef<ResolvedField> resolve_item(const Text& name) const {
    const Reference reference = Reference::of(name.view());
    if (!reference.is_valid || reference.is_part) return nullptr;
    const Entry* entry = unique(candidates(reference));
    if (!entry) return nullptr;
    return make<ResolvedField>({.spec = entry->spec, .record = entry->record, .item = entry->item});
  }

  /// The record, or the group item, of that name; the first one when several have it.
  OptRef<CobolDataItem> record_named(const Text& name) const {
    const Reference reference = Reference::of(name.view());
    if (!reference.is_valid) return nullptr;
    for (const Entry* entry : candidates(reference)) {
      if (entry->spec->is_group || entry->record == entry->item) return entry->item;
    }
    return nullptr;
  }

  List<CobolDataItem> records_for_file(const Text& file_name) const {
    const auto found = file_records_.find(key_of(file_name.view()));
    return found == file_records_.end() ? List<CobolDataItem>() : List<CobolDataItem>::of(found->second);
  }

  OptRef<FileFacts> file_facts(const Text& file_name) const {
    const auto found = files_.find(key_of(file_name.view()));
    return found == files_.end() ? nullptr : OptRef<FileFacts>(found->second);
  }

  /// The level-01 records and level-77 items of the LINKAGE SECTION, in order.
  List<CobolDataItem> linkage_records() const { return List<CobolDataItem>::of(linkage_); }

  /// The names the index knows, each counted once however many items share it, and the files.
  std::size_t name_count() const { return by_name_.size(); }
  std::size_t file_count() const { return files_.size(); }

  static constexpr auto fields = Fields{field("program", &ProgramLayoutIndex::program).read_only(),
                                        field("unresolved", &ProgramLayoutIndex::unresolved)};

 private:
  // A parse result's tree is its `ast`; anything else would give an index that silently knows nothing.
  static Ref<CobolProgram> program_of(const Any& root) {
    if (const auto program = ref_if<CobolProgram>(root)) return program;
    const char* hint = has_attribute(root, "ast"_t) ? " (pass the parse result's .ast)" : "";
    throw_error(PyExc_TypeError, concat("ProgramLayoutIndex() argument 'program' must be CobolProgram, not ",
                                        class_name(root.get()).view(), hint));
  }

  struct Entry {
    Ref<FieldSpec> spec;
    Ref<CobolDataItem> record, item;
    std::vector<std::string> ancestors;  ///< Nearest first.
  };

  void build(CobolProgram& root) {
    bool includes_sqlca = false;
    for (const Dict& member : root.unexpanded_members) {
      // The precompiler's own member is known without its text.
      if (key_of(str_of(member.get("name"_t)).view()) == "SQLCA") {
        includes_sqlca = true;
        continue;
      }
      unresolved.append(Text(concat("member ", str_of(member.get("name"_t)).view(), " (line ",
                                    str_of(member.get("line"_t)).view(),
                                    ") is not expanded, so the items it defines are unknown")));
    }
    if (const auto data = root.get_division("DATA"_t)) {
      for (const auto& section : data->section_nodes()) {
        const std::string section_name = key_of(section->name.view());
        for (const auto& node : section->data_items) {
          const auto record = ref_if<CobolDataItem>(node);
          if (!record) continue;
          add_record(record);
          // A 77 item stands alone, as a record does, and may be passed as one.
          if (section_name == "LINKAGE" && (record->level == 1 || record->level == 77))
            linkage_.push_back(record);
          if (const Any file = record->get_metadata("fd_file_name"_t, {}); Text::accepts(file.get()))
            file_records_[key_of(Text::adopt(file.get()).view())].push_back(record);
        }
      }
    }
    // What the precompiler and the translator add, unless the program spells it out itself.
    if (includes_sqlca && !by_name_.contains("SQLCODE")) add_record(added_record(sql_communication_area));
    const auto uses_cics = [&] {
      return any_of(root.all_statements(),
                    [](const auto& statement) { return statement->statement_type == "EXEC-CICS"; });
    };
    if (!by_name_.contains("EIBCALEN") && uses_cics()) add_record(added_record(exec_interface_block));
    if (const auto environment = root.get_division("ENVIRONMENT"_t)) {
      for (const Ref<ASTNode>& node : depth_first(*environment)) {
        const auto* select = as<SelectStatement>(node);
        if (!select || select->file_name.empty()) continue;
        files_.try_emplace(key_of(select->file_name.view()),
                           make<FileFacts>({.file_name = select->file_name,
                                            .organization = select->organization,
                                            .access_mode = select->access_mode,
                                            .record_key = select->record_key,
                                            .file_status_field = select->file_status}));
      }
    }
  }

  // Levels of items are few, but a tree built by hand may be deep, so the walk keeps its own stack. It
  // counts the steps that a cycle must take, as every walk over `children` does.
  void add_record(const Ref<CobolDataItem>& record) {
    struct Pending {
      Ref<CobolDataItem> item;
      std::vector<std::string> ancestors;
      int stray_links = 0;
    };
    std::vector<Pending> pending{{record, {}}};
    while (!pending.empty()) {
      check_interrupt();
      Pending next = std::move(pending.back());
      pending.pop_back();
      const CobolDataItem& item = *next.item;
      const std::string name = key_of(item.name.view());
      const bool named = !name.empty() && name != "FILLER";
      std::vector<std::string> below = next.ancestors;
      if (named) {
        below.insert(below.begin(), name);
        add_entry(record, next.item, name, next.ancestors);
      }
      for (const auto& child : std::views::reverse(item.children.snapshot())) {
        if (const auto sub = ref_if<CobolDataItem>(child))
          pending.push_back({sub, below, count_stray_link(next.stray_links, item, *sub)});
      }
    }
  }

  void add_entry(const Ref<CobolDataItem>& record, const Ref<CobolDataItem>& item, const std::string& name,
                 const std::vector<std::string>& ancestors) {
    List<Text> path;
    for (const std::string& ancestor : std::views::reverse(ancestors)) path.append(Text(ancestor));
    path.append(Text(name));
    std::vector<std::string_view> parts;
    for (const std::string& ancestor : std::views::reverse(ancestors)) parts.push_back(ancestor);
    parts.push_back(name);
    const bool is_group = any_of(item->children, [](const Ref<ASTNode>& child) {
      const auto* sub = as<CobolDataItem>(child);
      return sub && sub->level != 88;
    });
    auto spec = make<FieldSpec>({.name = Text(name),
                                 .qualified_name = Text(join(parts, ".")),
                                 .path = nb::tuple(path.to_python()),
                                 .level = item->level,
                                 .picture = item->picture,
                                 .usage = item->usage,
                                 .condition_values = item->condition_values.is_none()
                                                         ? nb::tuple()
                                                         : nb::tuple(item->condition_values.to_python()),
                                 .is_group = is_group});
    by_name_[name].push_back({spec, record, item, ancestors});
  }

  std::vector<const Entry*> candidates(const Reference& reference) const {
    std::vector<const Entry*> found;
    const auto entries = by_name_.find(reference.name);
    if (entries == by_name_.end()) return found;
    for (const Entry& entry : entries->second) {
      // Each qualifier names an item further out than the one before it.
      auto next = entry.ancestors.begin();
      bool qualified = true;
      for (const std::string& qualifier : reference.qualifiers) {
        next = std::find(next, entry.ancestors.end(), qualifier);
        if (next == entry.ancestors.end()) {
          qualified = false;
          break;
        }
        ++next;
      }
      if (qualified) found.push_back(&entry);
    }
    return found;
  }

  static const Entry* unique(const std::vector<const Entry*>& entries) {
    return entries.size() == 1 ? entries.front() : nullptr;
  }

  std::unordered_map<std::string, std::vector<Entry>> by_name_;
  std::unordered_map<std::string, std::vector<Ref<CobolDataItem>>> file_records_;
  std::unordered_map<std::string, Ref<FileFacts>> files_;
  std::vector<Ref<CobolDataItem>> linkage_;
};

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_generators_data_program_layout, module) {
  module.doc() = "The record layouts of a program, for the analyses that need to know what a name means.";
  import_modules(
      {"fernwick.models.program", "fernwick.models.data_items", "fernwick.models.statements.misc"});

  bind_record<FieldSpec>(module, "FieldSpec", "What the layout says of one data item or condition name.",
                         Mutability::Frozen);
  bind_record<ResolvedField>(
      module, "ResolvedField",
      "A name resolved to its item: the item's spec, the record that holds it, the item.",
      Mutability::Frozen);
  bind_record<FileFacts>(module, "FileFacts", "What a file's FILE-CONTROL entry says.", Mutability::Frozen);

  using Index = ProgramLayoutIndex;
  bind_class<Index>(module, "ProgramLayoutIndex",
                    "The record layouts of one program. Names are looked up ignoring case.")
      .def(Init<Any>(), "program"_a,
           nb::sig("def __init__(self, program: fernwick.models.program.CobolProgram) -> None"))
      .def("__repr__",
           [](const Index& self) {
             return Text(concat("ProgramLayoutIndex(program=", repr_of(self.program->program_name).view(),
                                ", names=", self.name_count(), ", files=", self.file_count(), ")"));
           })
      .def("resolve", &Index::resolve, "name"_a,
           "The elementary item or condition name that a reference such as `CUST-ID OF CUST-REC (I)` means, "
           "or None for a group, a reference-modified item, an unknown or an ambiguous name.")
      .def("resolve_item", &Index::resolve_item, "name"_a,
           "As `resolve`, but a group item resolves too, as a comparison of the whole group reads it.")
      .def("record_named", &Index::record_named, "name"_a, "The record or group item of that name, or None.")
      .def("records_for_file", &Index::records_for_file, "file_name"_a, "The records of a file's FD or SD.")
      .def("file_facts", &Index::file_facts, "file_name"_a, "What the file's SELECT entry says, or None.")
      .def("linkage_records", &Index::linkage_records,
           "The level-01 records of the LINKAGE SECTION, in order.");
}

#include <unordered_set>

#include "models/data_items.hpp"
#include "models/node_core/walk.hpp"
#include "models/sql_statements.hpp"
#include "support/bind.hpp"
#include "support/guard.hpp"

// What the host variables of embedded SQL are in COBOL terms: the data item of the same name, and the
// column of the same name in a DECLARE TABLE.
namespace fernwick {
namespace {

/// All that is known of one host variable.
struct HostVariableInfo {
  Text name;
  OptText picture;
  OptText usage = "DISPLAY"_t;
  OptRef<CobolDataItem> data_item;
  OptRef<DB2ColumnDefinition> db2_column;
  List<ExecSQLStatement> sql_statements;  ///< Those that reference it, each once.

  // Holds no reference back into the tree.
  Dict to_dict() const {
    return {{"name"_t, name},
            {"picture"_t, picture},
            {"usage"_t, usage},
            {"has_data_item"_t, Any(!data_item.is_none())},
            {"db2_column"_t, db2_column.is_none() ? Any() : Any(plain(db2_column))},
            {"sql_statement_count"_t, Any(sql_statements.size())}};
  }

  using Self = HostVariableInfo;
  static constexpr auto fields = Fields{field("name", &Self::name),
                                        field("picture", &Self::picture).defaulted(),
                                        field("usage", &Self::usage).defaulted(),
                                        field("data_item", &Self::data_item).defaulted(),
                                        field("db2_column", &Self::db2_column).defaulted(),
                                        field("sql_statements", &Self::sql_statements).defaulted()};
};

/// A new list of the texts, sorted by character code.
nb::list sorted(nb::handle texts) {
  nb::list list(texts);
  list.sort();
  return list;
}

struct HostVarResolutionReport {
  Dict resolved;  ///< Upper-cased name to `HostVariableInfo`, in the order first resolved.
  nb::set unresolved;
  Dict declare_tables;          ///< Upper-cased table name to its last DECLARE TABLE.
  Dict column_name_collisions;  ///< Column name to the tables that declare it, where there are two or more.

  Dict to_dict() const {
    Dict resolved_maps, table_maps, collisions;
    for (const auto& [name, info] : resolved.entries()) resolved_maps.set(name, plain(info));
    for (const auto& [name, table] : declare_tables.entries()) table_maps.set(name, plain(table));
    for (const auto& [name, tables] : column_name_collisions.entries())
      collisions.set(name, sorted(tables.get()));
    return {{"resolved_count"_t, Any(resolved.size())},
            {"unresolved_count"_t, Any(nb::len(unresolved))},
            {"collision_count"_t, Any(column_name_collisions.size())},
            {"resolved"_t, resolved_maps},
            {"unresolved"_t, sorted(unresolved)},
            {"declare_tables"_t, table_maps},
            {"column_name_collisions"_t, collisions}};
  }

  using Self = HostVarResolutionReport;
  static constexpr auto fields =
      Fields{field("resolved", &Self::resolved).typed("dict[str, HostVariableInfo]").defaulted(),
             field("unresolved", &Self::unresolved).typed("set[str]").defaulted(),
             field("declare_tables", &Self::declare_tables)
                 .typed("dict[str, fernwick.models.sql_statements.DeclareTableStatement]")
                 .defaulted(),
             field("column_name_collisions", &Self::column_name_collisions)
                 .typed("dict[str, list[str]]")
                 .defaulted()};
};

/// A statement that has been recorded for a host variable.
struct Recorded {
  const void* info;
  const void* statement;
  friend bool operator==(const Recorded&, const Recorded&) = default;
};

struct RecordedHash {
  std::size_t operator()(const Recorded& pair) const {
    return std::hash<const void*>()(pair.info) * 31 + std::hash<const void*>()(pair.statement);
  }
};

using RecordedSet = std::unordered_set<Recorded, RecordedHash>;

Dict copy_of(const Dict& map) { return Dict::adopt(call_method(map.to_python(), "copy"_t)); }

/// What the passes look at, in walk order.
struct Sites {
  std::vector<Ref<CobolDataItem>> items;
  std::vector<Ref<DeclareTableStatement>> declarations;
  std::vector<Ref<ExecSQLStatement>> statements;  ///< Those that are not DECLARE TABLE.

  explicit Sites(const ASTNode& root) {
    for (const Ref<ASTNode>& node : depth_first(root)) {
      if (const auto item = ref_if<CobolDataItem>(node)) {
        items.push_back(item);
      } else if (const auto declaration = ref_if<DeclareTableStatement>(node)) {
        declarations.push_back(declaration);
      } else if (const auto statement = ref_if<ExecSQLStatement>(node)) {
        statements.push_back(statement);
      }
    }
  }
};

/// Finds, for each host variable that EXEC SQL references, its data item and its DECLARE TABLE column. The
/// type comes from the data item when there is one. Names are compared upper-cased.
class HostVariableResolver {
 public:
  // One walk serves the three passes.
  Ref<HostVarResolutionReport> resolve(const ASTNode& root) {
    // A large tree would be searched by the collector again and again while the records are made.
    const CollectorPause pause;
    symbol_table_ = {};
    declare_tables_ = {};
    column_index_ = {};
    column_table_map_ = {};
    const Sites sites(root);
    enter_items(sites);
    enter_declarations(sites);

    Dict collisions;
    for (const auto& [column, tables] : column_table_map_.entries()) {
      if (nb::len(tables.get()) >= 2) collisions.set(column, tables);
    }
    auto report = make<HostVarResolutionReport>(
        {.declare_tables = declare_tables_, .column_name_collisions = collisions});
    RecordedSet recorded;
    resolve_statements(sites, *report, &recorded);
    return report;
  }

  // The first data item of a name, in walk order, stands for it. FILLER and nameless items are passed over
  // but not the items below them.
  void enter_items(const Sites& sites) {
    for (const Ref<CobolDataItem>& item : sites.items) {
      if (item->name.is_none()) continue;
      const Text name = item->name.stripped().upper();
      if (!name.empty() && name != "FILLER" && !symbol_table_.contains(name)) symbol_table_.set(name, item);
    }
  }

  // A table declared twice keeps its first place and its last statement; a column keeps its first
  // definition, while the map of its tables lists every declaration.
  void enter_declarations(const Sites& sites) {
    for (const Ref<DeclareTableStatement>& declaration : sites.declarations) {
      if (declaration->table_name.empty()) continue;
      const Text table = declaration->table_name.upper();
      declare_tables_.set(table, declaration);
      for (const auto& column : declaration->columns) {
        const Text name = column->name.upper();
        Any tables = column_table_map_.get(name);
        if (tables.is_none()) {
          tables = List<Text>();
          column_table_map_.set(name, tables);
        }
        from_python<List<Text>>(tables.get()).append(table);
        if (!column_index_.contains(name)) column_index_.set(name, column);
      }
    }
  }

  void resolve_statements(const Sites& sites, HostVarResolutionReport& report, RecordedSet* recorded) {
    for (const Ref<ExecSQLStatement>& statement : sites.statements) {
      check_interrupt();
      for (const Text& name : statement->host_variables) resolve_one(name, statement, report, recorded);
    }
  }

  /// Without a record of what this run has listed, the variable's own list is searched.
  void resolve_one(const Text& name, const Ref<ExecSQLStatement>& statement, HostVarResolutionReport& report,
                   RecordedSet* recorded) {
    const Text key = name.upper();
    if (const Any known = report.resolved.get(key); !known.is_none()) {
      auto& info = *from_python<Ref<HostVariableInfo>>(known.get());
      const bool is_new = recorded ? recorded->insert({&info, statement.ptr()}).second
                                   : !info.sql_statements.contains(statement);
      if (is_new) info.sql_statements.append(statement);
      return;
    }

    const auto item = from_python<OptRef<CobolDataItem>>(symbol_table_.get(key).get());
    const auto column = from_python<OptRef<DB2ColumnDefinition>>(column_index_.get(key).get());
    if (!item && !column) {
      report.unresolved.add(key.to_python());
      return;
    }
    const auto info = make<HostVariableInfo>({
        .name = key,
        .picture = item ? item->picture.or_else(OptText()) : column->cobol_picture,
        .usage = item ? item->usage : column->cobol_usage,
        .data_item = item,
        .db2_column = column,
        .sql_statements = {statement},
    });
    report.resolved.set(key, info);
    if (recorded) recorded->insert({info.get(), statement.ptr()});
  }

  Dict get_symbol_table() const { return copy_of(symbol_table_); }
  Dict get_column_index() const { return copy_of(column_index_); }

  Dict symbol_table_, declare_tables_, column_index_, column_table_map_;

  using Self = HostVariableResolver;
  static constexpr auto fields = Fields{field("_symbol_table", &Self::symbol_table_).read_only(),
                                        field("_declare_tables", &Self::declare_tables_).read_only(),
                                        field("_column_index", &Self::column_index_).read_only(),
                                        field("_column_table_map", &Self::column_table_map_).read_only()};
};

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_analysis_sql_binding_map, module) {
  module.doc() = "The COBOL types of the host variables of embedded SQL.";
  import_modules({"fernwick.models.node_core", "fernwick.models.program", "fernwick.models.data_items",
                  "fernwick.models.sql_statements"});

  bind_record<HostVariableInfo>(
      module, "HostVariableInfo",
      "One host variable: its PICTURE and USAGE, its data item and its DECLARE TABLE "
      "column, and the statements that reference it.");
  bind_record<HostVarResolutionReport>(
      module, "HostVarResolutionReport",
      "The host variables that were `resolved` and those that were not, the DECLARE TABLE blocks, and the "
      "columns that several tables declare.");

  using Resolver = HostVariableResolver;
  bind_class<Resolver>(module, "HostVariableResolver",
                       "Resolves the host variables of every EXEC SQL block against the data items and the "
                       "DECLARE TABLE columns of the tree.")
      .def(Init<>())
      .def("resolve", &Resolver::resolve, "ast"_a, "Resolve the host variables of the tree below `ast`.")
      .def("get_symbol_table", &Resolver::get_symbol_table,
           "A copy of the last run's map from data-item name to its first data item.")
      .def("get_column_index", &Resolver::get_column_index,
           "A copy of the last run's map from column name to its first definition.")
      .def(
          "_build_symbol_table", [](Resolver& self, const ASTNode& node) { self.enter_items(Sites(node)); },
          "node"_a, "Enter the data items below the node by upper-cased name.")
      .def(
          "_collect_declare_tables",
          [](Resolver& self, const ASTNode& node) { self.enter_declarations(Sites(node)); }, "node"_a,
          "Enter the DECLARE TABLE blocks below the node and their columns.")
      .def(
          "_resolve_host_vars",
          [](Resolver& self, const ASTNode& node, HostVarResolutionReport& report) {
            self.resolve_statements(Sites(node), report, nullptr);
          },
          "node"_a, "report"_a, "Resolve the host variables of the EXEC SQL blocks below the node.")
      .def(
          "_resolve_one",
          [](Resolver& self, const Text& name, const Ref<ExecSQLStatement>& statement,
             HostVarResolutionReport& report) { self.resolve_one(name, statement, report, nullptr); },
          "var_name"_a, "stmt"_a, "report"_a, "Resolve one host variable of a statement into the report.");
}

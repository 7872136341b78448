/*
 * Builds the nodes of the file verbs and of ACCEPT, and binds them to Python. A constructor first
 * sets the node's metadata flags to false; later a setter stores its clause and raises the
 * matching flag, so the flags sum up which phrases were seen. OPEN and CLOSE collect files without
 * repeats and keep per-file details in a map keyed by name. The keyed verbs share bind_keyed,
 * which picks extra methods from the C++ bases of the node. The module block binds the classes
 * first and then declares abstract mixin classes that refer to them by name.
 */
#include "models/statements/io.hpp"

#include "models/statements/binding.hpp"

namespace fernwick {
namespace {

// The fold runs metadata.set once per name. With the keys present from the start, a reader gets
// false for a phrase that was not seen and need not handle a missing key.
void preset_flags(ASTNode& node, const auto&... flags) { (node.metadata.set(flags, false), ...); }

// READ and WRITE start with None in these two; the other keyed statements with a list each.
void start_with_empty_lists(InvalidKeyClauses& clauses) { clauses = {Nodes(), Nodes()}; }

}  // namespace

// A flag that a setter raises later has to be listed here too, or the key would be absent until
// that setter runs.
IOReadStatement::IOReadStatement(Location at) : KeyedStatement(std::move(at)) {
  preset_flags(*this, "has_invalid_key"_t, "has_at_end"_t, "uses_lock"_t);
}

// An empty clause is stored but does not raise has_at_end. Nothing here sets the flag back to
// false.
void IOReadStatement::set_at_end_clause(const OptNodes& statements) {
  set_clause(at_end_clause, statements);
  if (!statements.empty()) metadata.set("has_at_end"_t, true);
}

IOWriteStatement::IOWriteStatement(Location at) : KeyedStatement(std::move(at)) {
  preset_flags(*this, "has_invalid_key"_t, "uses_advancing"_t, "uses_lock"_t);
}

// The sources are tried in a fixed order: mnemonic, identifier, number, page. The first that
// applies decides both value and unit, and the rest are ignored. If none applies, the clause is
// still stored, with its mode and an unset value and unit.
void IOWriteStatement::set_advancing(const Text& mode, std::optional<std::int64_t> lines, bool page,
                                     const OptText& identifier, const OptText& mnemonic) {
  Any value;
  OptText unit;
  if (!mnemonic.is_none()) {
    value = mnemonic;
    unit = "MNEMONIC"_t;
  } else if (!identifier.is_none()) {
    value = identifier;
    unit = "LINES"_t;
  } else if (lines && (*lines != 0 || !page)) {
    // Zero lines is an overprint, no absence of a count.
    value = lines;
    unit = page ? "CHANNEL"_t : "LINES"_t;
  } else if (page) {
    value = "PAGE"_t;
    unit = "CHANNEL"_t;
  }
  // The whole clause is replaced on each call, and the mode is upper-cased, so "after" is stored
  // as "AFTER".
  advancing_clause = Dict{{"type"_t, mode.upper()}, {"value"_t, value}, {"unit"_t, unit}};
  metadata.set("uses_advancing"_t, true);
}

IOOpenStatement::IOOpenStatement(Location at) : Statement(std::move(at)) {
  preset_flags(*this, "has_reel_unit"_t);
}

// The append reports whether the name was new, so a repeated file becomes an operand once. Its
// mode is still updated: add_file("F1", "input") and then add_file("F1", "output") leave one name
// with the mode "OUTPUT". An empty mode leaves an earlier one as it was.
void IOOpenStatement::add_file(const Text& file, const OptText& mode) {
  if (unique_files_.append(file_names, file)) operands.append(file);
  if (!mode.empty()) file_modes.set(file, mode.upper());
}

// The control word applies to the whole statement, not to a single file.
void IOOpenStatement::set_reel_unit_control(const Text& control) {
  reel_unit_control = control.upper();
  metadata.set("has_reel_unit"_t, true);
}

IOCloseStatement::IOCloseStatement(Location at) : Statement(std::move(at)) {
  preset_flags(*this, "has_lock"_t, "has_reel_unit"_t);
}

// The first mention of a file wins, unlike in IOOpenStatement::add_file. A repeat returns before
// its options are stored, and it raises no flags either.
void IOCloseStatement::add_file(const Text& file, bool reel, bool unit, bool no_rewind, bool with_lock) {
  if (!unique_files_.append(file_names, file)) return;
  operands.append(file);
  close_options.set(
      file, Dict{{"reel"_t, reel}, {"unit"_t, unit}, {"no_rewind"_t, no_rewind}, {"with_lock"_t, with_lock}});
  // The flags describe the statement as a whole: one locked file among three is enough for
  // has_lock. Which file it was can be read from close_options.
  if (with_lock) metadata.set("has_lock"_t, true);
  if (reel || unit) metadata.set("has_reel_unit"_t, true);
}

IOAcceptStatement::IOAcceptStatement(Location at) : Statement(std::move(at)) {
  preset_flags(*this, "has_environment_name"_t, "has_position"_t);
}

// The call itself raises the flag; the name is not examined.
void IOAcceptStatement::set_environment_name(const OptText& name) {
  environment_name = name;
  metadata.set("has_environment_name"_t, true);
}

void IOAcceptStatement::set_position(std::optional<std::int64_t> line, std::optional<std::int64_t> column) {
  at_line = line;
  at_column = column;
  if (line || column) metadata.set("has_position"_t, true);
}

// Both INVALID KEY fields start as empty lists, so code that walks them needs no test for None on
// a new node. The same holds for DELETE and START.
IORewriteStatement::IORewriteStatement(Location at) : KeyedStatement(std::move(at)) {
  start_with_empty_lists(*this);
  preset_flags(*this, "has_invalid_key"_t, "uses_lock"_t);
}

IODeleteStatement::IODeleteStatement(Location at) : KeyedStatement(std::move(at)) {
  start_with_empty_lists(*this);
  preset_flags(*this, "has_invalid_key"_t, "uses_lock"_t);
}

// No uses_lock here, unlike in the other keyed verbs.
IOStartStatement::IOStartStatement(Location at) : KeyedStatement(std::move(at)) {
  start_with_empty_lists(*this);
  preset_flags(*this, "has_invalid_key"_t);
}

IOUnlockStatement::IOUnlockStatement(Location at) : Statement(std::move(at)) {
  preset_flags(*this, "has_record_scope"_t);
}

// The scope is upper-cased before it is stored, so "record" and "RECORD" compare equal afterwards.
void IOUnlockStatement::set_record_scope(const Text& scope) {
  record_scope = scope.upper();
  metadata.set("has_record_scope"_t, true);
}

namespace {

// A bound class has one base, so in Python a mixin is an abstract class with which its nodes are registered.
void declare_mixin(nb::module_& module, const char* name, const char* doc,
                   std::initializer_list<const char*> nodes) {
  // Python would otherwise fill in __module__ from the calling Python frame, which here belongs to
  // the code that imports this module.
  const Dict members{{"__doc__"_t, Text(doc)}, {"__module__"_t, nb::object(module.attr("__name__"))}};
  // Calling the metaclass with a name, no bases and a member map does what a class statement would
  // do.
  const nb::object mixin = imported("abc", "ABCMeta")(name, nb::tuple(), members);
  // Registering makes isinstance and issubclass succeed, but it passes no methods on to the node.
  // The lookup by name needs the node to be bound already.
  for (const char* node : nodes) mixin.attr("register")(module.attr(node));
  module.attr(name) = mixin;
}

// Binds what the keyed verbs have in common and returns the class for further methods. T must
// provide set_invalid_key_clause and not_invalid_key_clause.
template <class T>
nb::class_<T, CobolStatement> bind_keyed(nb::module_& module, const char* name, const char* doc) {
  auto type = bind_statement<T>(module, name, doc);
  type.def("set_invalid_key_clause", &T::set_invalid_key_clause, "statements"_a,
           "Store the clause's statements and attach them as children.");
  def_clause(type, "set_not_invalid_key_clause", &T::not_invalid_key_clause);
  // The branch is dropped at compile time for a class without RetryClause, so its use of
  // retry_count does not have to compile there.
  if constexpr (std::derived_from<T, RetryClause>) {
    type.def(
        "set_retry", [](T& self, std::optional<std::int64_t> count) { self.retry_count = count; }, "count"_a,
        "The RETRY count.");
  }
  // READ is excluded because bind_read gives it set_lock_mode, which takes NO WAIT as well.
  if constexpr (std::derived_from<T, LockClause> && !std::same_as<T, IOReadStatement>) {
    type.def("set_lock", &set_lock<T>, "with_lock"_a = true, "WITH LOCK.");
  }
  return type;
}

void bind_read(nb::module_& module) {
  using Read = IOReadStatement;
  auto type = bind_keyed<Read>(module, "IOReadStatement", "A READ statement.");
  def_clause(type, "set_not_at_end_clause", &Read::not_at_end_clause);
  type.def("set_at_end_clause", &Read::set_at_end_clause, "statements"_a,
           "Store the clause's statements and attach them as children.")
      .def("set_file_name", operand_setter(&Read::file_name), "name"_a, "The file that is read.")
      .def("set_record_name", operand_setter(&Read::record_name), "name"_a, "The record that is read.")
      .def("set_into", operand_setter(&Read::into_target), "target"_a, "The INTO item.")
      .def("set_key", field_setter(&Read::key_name), "value"_a, "The KEY item.")
      .def("set_access_mode", keyword_setter(&Read::access_mode), "mode"_a, "NEXT, PREVIOUS and the like.")
      .def(
          "set_lock_mode",
          [](Read& self, bool with_lock, bool with_nowait) {
            // Both settings are replaced by each call, and an omitted one counts as false:
            // set_lock_mode(with_nowait=True) also passes false to set_lock.
            self.with_nowait = with_nowait;
            set_lock(self, with_lock);
          },
          "with_lock"_a = false, "with_nowait"_a = false, "WITH LOCK and NO WAIT.");
}

// Adds the end-of-page clauses and ADVANCING to the keyed methods. In set_advancing only the mode
// is required, and the other arguments compete in the order described at its definition.
void bind_write(nb::module_& module) {
  using Write = IOWriteStatement;
  auto type = bind_keyed<Write>(module, "IOWriteStatement", "A WRITE statement.");
  def_clause(type, "set_at_eop_clause", &Write::at_eop_clause);
  def_clause(type, "set_not_at_eop_clause", &Write::not_at_eop_clause);
  type.def("set_record_name", operand_setter(&Write::record_name), "name"_a, "The record that is written.")
      .def("set_from", operand_setter(&Write::from_clause), "source"_a, "The FROM item.")
      .def("set_advancing", &Write::set_advancing, "mode"_a, "lines"_a = nb::none(), "page"_a = false,
           "identifier"_a = nb::none(), "mnemonic"_a = nb::none(), "BEFORE or AFTER ADVANCING.")
      .def("set_delete", field_setter(&Write::delete_record), "delete"_a = true,
           "Mark the record for deletion.");
}

// OPEN keeps two kinds of mode: open_mode for the first group and one entry per file from
// add_file. Neither setter updates the other, so the caller supplies both.
void bind_open_and_close(nb::module_& module) {
  using Open = IOOpenStatement;
  bind_statement<Open>(module, "IOOpenStatement", "An OPEN statement.")
      .def("set_open_mode", keyword_setter(&Open::open_mode), "mode"_a,
           "The mode of the first group of files.")
      .def("add_file", &Open::add_file, "file_name"_a, "mode"_a = nb::none(),
           "Add a file, with the mode of its group.")
      .def("set_reposition", field_setter(&Open::with_reposition), "reposition"_a = true, "REPOSITION.")
      .def("set_reel_unit_control", &Open::set_reel_unit_control, "control"_a, "REEL or UNIT.");

  bind_statement<IOCloseStatement>(module, "IOCloseStatement", "A CLOSE statement.")
      .def("add_file", &IOCloseStatement::add_file, "file_name"_a, "reel"_a = false, "unit"_a = false,
           "no_rewind"_a = false, "with_lock"_a = false,
           "Add a file with its options, unless it is listed already.");
}

// The on/off options default to true, so set_beep() switches the option on and set_beep(False)
// switches it off. Color and timeout need a value.
void bind_accept(nb::module_& module) {
  using Accept = IOAcceptStatement;
  bind_statement<Accept>(module, "IOAcceptStatement", "An ACCEPT statement.")
      .def("set_target", operand_setter(&Accept::target), "name"_a, "The receiving item.")
      .def("set_from", keyword_setter(&Accept::from_source), "source"_a, "The FROM source.")
      .def("set_environment_name", &Accept::set_environment_name, "name"_a,
           "The variable of FROM ENVIRONMENT.")
      .def("set_position", &Accept::set_position, "line"_a = nb::none(), "column"_a = nb::none(),
           "AT LINE and COLUMN.")
      .def("set_cursor", field_setter(&Accept::with_cursor), "with_cursor"_a = true, "WITH CURSOR.")
      .def("set_color", field_setter(&Accept::color_attribute), "attribute"_a, "COLOR.")
      .def("set_beep", field_setter(&Accept::with_beep), "with_beep"_a = true, "BEEP.")
      .def("set_no_echo", field_setter(&Accept::with_no_echo), "with_no_echo"_a = true, "NO ECHO.")
      .def("set_secure", field_setter(&Accept::secure), "secure"_a = true, "SECURE.")
      .def("set_timeout", field_setter(&Accept::timeout_value), "seconds"_a, "TIMEOUT.")
      .def("set_auto_skip", field_setter(&Accept::auto_skip), "auto_skip"_a = true, "AUTO-SKIP.")
      .def("set_upper", field_setter(&Accept::upper), "upper"_a = true, "UPPER.");
}

// The file name is bound as a plain field for these four verbs, whereas READ binds its file as an
// operand. UNLOCK has no INVALID KEY clauses and so goes through bind_statement.
void bind_record_verbs(nb::module_& module) {
  bind_keyed<IORewriteStatement>(module, "IORewriteStatement", "A REWRITE statement.")
      .def("set_file_name", field_setter(&IORewriteStatement::file_name), "file_name"_a,
           "The file that owns the record.")
      .def("set_record_name", operand_setter(&IORewriteStatement::record_name), "record_name"_a,
           "The record that is rewritten.")
      .def("set_from", operand_setter(&IORewriteStatement::from_clause), "source"_a, "The FROM item.");

  bind_keyed<IODeleteStatement>(module, "IODeleteStatement", "A DELETE statement.")
      .def("set_file_name", field_setter(&IODeleteStatement::file_name), "file_name"_a,
           "The file that loses a record.");

  bind_keyed<IOStartStatement>(module, "IOStartStatement", "A START statement.")
      .def("set_file_name", field_setter(&IOStartStatement::file_name), "file_name"_a,
           "The file that is positioned.")
      .def("set_key_condition", keyword_setter(&IOStartStatement::key_condition), "condition"_a,
           "The relation of the KEY phrase.")
      .def("set_key_name", operand_setter(&IOStartStatement::key_name), "key_name"_a, "The KEY item.");

  bind_statement<IOUnlockStatement>(module, "IOUnlockStatement", "An UNLOCK statement.")
      .def("set_file_name", field_setter(&IOUnlockStatement::file_name), "file_name"_a,
           "The file that is unlocked.")
      .def("set_record_scope", &IOUnlockStatement::set_record_scope, "scope"_a, "RECORD or FILE.");
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_models_statements_io, module) {
  module.doc() = "The nodes of the I/O verbs.";
  // Has to run before the classes are bound, since nanobind needs their base type to be
  // registered.
  import_modules({"fernwick.models.statements.base"});
  bind_read(module);
  bind_write(module);
  bind_open_and_close(module);
  bind_accept(module);
  bind_record_verbs(module);
  // Comes after all the bind calls, because the names are looked up in the module and a missing
  // one would raise an AttributeError during import.
  declare_mixin(
      module, "InvalidKeyClauseMixin", "A statement with INVALID KEY phrases.",
      {"IOReadStatement", "IOWriteStatement", "IORewriteStatement", "IODeleteStatement", "IOStartStatement"});
  // READ is left out, as its lock is set together with NO WAIT.
  declare_mixin(module, "LockClauseMixin", "A statement whose LOCK phrase is a plain flag.",
                {"IORewriteStatement", "IODeleteStatement"});
  // The list is kept by hand. A node that gains RetryClause in C++ gets set_retry from bind_keyed
  // without further work, but isinstance with this mixin succeeds only once its name is added
  // here.
  declare_mixin(module, "RetryClauseMixin", "A statement with a RETRY count.",
                {"IOReadStatement", "IOWriteStatement"});
}

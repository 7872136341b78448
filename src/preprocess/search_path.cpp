/*
 * Builds a Python module holding one settings record and three exception classes. Each exception's
 * `__init__` hands its arguments to `set_exception_state` under attribute names, and its `__str__`
 * reads those names back and words the sentence only when someone asks for it. A name must
 * therefore stay the same in the constructor, in the `attributes` list and in the describing
 * function.
 */
#include "support/bind.hpp"
#include "support/exception.hpp"

// The settings of a copybook search, and what goes wrong in one.
namespace fernwick {
namespace {

struct CopybookSearchPath {
  List<Text> directories;
  /// The empty text stands for the member's bare name.
  List<Text> extensions = {".cpy"_t, ".CPY"_t, ".cbl"_t, ".CBL"_t, ".cob"_t, ".COB"_t, ""_t};
  bool case_sensitive = false;
  // In bytes: 10 * 1024 * 1024 is 10485760.
  std::int64_t max_file_size = 10 * 1024 * 1024;

  using Self = CopybookSearchPath;
  // Every field is defaulted, so a constructor call may leave out any of them and the initialisers
  // above stand. Positional arguments follow the order of this list, so moving an entry changes
  // what existing positional calls mean.
  static constexpr auto fields = Fields{field("directories", &Self::directories).defaulted(),
                                        field("extensions", &Self::extensions).defaulted(),
                                        field("case_sensitive", &Self::case_sensitive).defaulted(),
                                        field("max_file_size", &Self::max_file_size).defaulted()};
};

/// The texts quoted and joined; whatever is not a list or a tuple as its `repr`, so that the error
/// can always be shown.
Text quoted_list(const Any& texts) {
  const nb::handle items = texts.get();
  // A lone text takes this way out too: iterating over it would quote each of its characters as an
  // entry of its own.
  if (!nb::isinstance<nb::list>(items) && !nb::isinstance<nb::tuple>(items)) return repr_of(texts);
  std::vector<std::string> parts;
  // Items go through `str_of`, so one that is not a text is still shown. The list ["A", "B"] gives
  // 'A', 'B', and an empty list gives an empty text.
  for (nb::handle text : items) parts.push_back(concat("'", str_of(nb::borrow(text)).view(), "'"));
  return Text(join(parts, ", "));
}

Text describe_traversal(nb::handle self) {
  const Any message = attribute_of(self, "message"_t);
  // Only None asks for the built sentence; an empty message is a message and is returned as it is.
  if (!message.is_none()) return str_of(message);
  return Text(concat("The copybook path '", str_of(attribute_of(self, "path"_t)).view(),
                     "' leaves its search directory: name the member and its library without '..'"));
}

Text describe_size(nb::handle self) {
  return Text(concat("The copybook '", str_of(attribute_of(self, "path"_t)).view(), "' holds ",
                     str_of(attribute_of(self, "file_size"_t)).view(), " bytes, more than the limit of ",
                     str_of(attribute_of(self, "max_file_size"_t)).view(),
                     ": raise max_file_size in the search settings if the file is meant to be that large"));
}

// The directories stand in brackets, so that an empty list still reads clearly, as []. With the
// suggestions ["CUSTREC"] the sentence goes on with "; did you mean 'CUSTREC'?" before the closing
// advice.
Text describe_not_found(nb::handle self) {
  const Any suggestions = attribute_of(self, "suggestions"_t);
  std::string text = concat("The copybook '", str_of(attribute_of(self, "member_name"_t)).view(),
                            "' is in none of the search directories [",
                            quoted_list(attribute_of(self, "search_dirs"_t)).view(), "]");
  // Truthiness covers both None and an empty list, and either leaves the question out.
  if (truthy(suggestions.get())) text += concat("; did you mean ", quoted_list(suggestions).view(), "?");
  text += ". Add the directory that holds it to the search settings, or correct the name.";
  return Text(text);
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

// The three exceptions derive straight from `Exception` and share no base of their own, so a
// caller who wants to catch all of them must name each.
NB_MODULE(fernwick_preprocess_models, module) {
  module.doc() = "The settings of a copybook search, and the errors of one.";

  bind_record<CopybookSearchPath>(module, "CopybookSearchPath",
                                  "Where copybooks are looked for: directories, highest priority first, the "
                                  "endings tried after a member's name, and the largest file accepted.");

  ExceptionClass(module, "PathTraversalError", PyExc_Exception,
                 "A copybook path that leads outside its search directory. Has `path` and `message`.")
      .attributes({{"path", "str"}, {"message", "str | None"}})
      .def("__str__", &describe_traversal)
      .def(
          "__init__",
          [](nb::handle self, const Any& path, const Any& message) {
            // The tuple repeats the constructor's arguments in order and leaves out a message that
            // was not given: "../X" alone makes a tuple of one, while the `message` attribute is
            // still set, to None.
            set_exception_state(self,
                                message.is_none() ? nb::make_tuple(path) : nb::make_tuple(path, message),
                                {{"path"_t, path}, {"message"_t, message}});
          },
          "path"_a, "message"_a = nb::none(),
          nb::sig("def __init__(self, path: str, message: str | None = None) -> None"));

  ExceptionClass(module, "CopybookSizeExceededError", PyExc_Exception,
                 "A copybook larger than the search allows. Has `path`, `file_size` and `max_file_size`.")
      .attributes({{"path", "str"}, {"file_size", "int"}, {"max_file_size", "int"}})
      .def("__str__", &describe_size)
      .def(
          "__init__",
          [](nb::handle self, const Any& path, const Any& file_size, const Any& max_file_size) {
            // The constructor takes the values as `Any` and does not check them; `describe_size`
            // turns each into text whatever its type.
            set_exception_state(
                self, nb::make_tuple(path, file_size, max_file_size),
                {{"path"_t, path}, {"file_size"_t, file_size}, {"max_file_size"_t, max_file_size}});
          },
          "path"_a, "file_size"_a, "max_file_size"_a,
          nb::sig("def __init__(self, path: str, file_size: int, max_file_size: int) -> None"));

  ExceptionClass(
      module, "CopybookNotFoundError", PyExc_Exception,
      "A copybook that no search directory holds. Has `member_name`, `search_dirs` and `suggestions`, "
      "the close matches among the members that exist.")
      .attributes({{"member_name", "str"}, {"search_dirs", "list[str]"}, {"suggestions", "list[str]"}})
      .def("__str__", &describe_not_found)
      .def(
          "__init__",
          [](nb::handle self, const Any& member_name, const Any& search_dirs, const Any& suggestions) {
            // A fresh list for each call, so that errors raised without suggestions never share
            // one. The attribute is then a list, as declared, and not None.
            const Any found = suggestions.is_none() ? Any(nb::list()) : suggestions;
            // The same `found` goes into the tuple and the attribute, so the two agree even where
            // the caller passed None.
            set_exception_state(
                self, nb::make_tuple(member_name, search_dirs, found),
                {{"member_name"_t, member_name}, {"search_dirs"_t, search_dirs}, {"suggestions"_t, found}});
          },
          "member_name"_a, "search_dirs"_a, "suggestions"_a = nb::none(),
          nb::sig(
              "def __init__(self, member_name: str, search_dirs: list[str], suggestions: list[str] | None "
              "= None) -> None"));
}

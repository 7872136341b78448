/*
 * Builds the middle of a program's tree, where divisions hold sections and paragraphs, sections
 * hold paragraphs or data items, and paragraphs hold statements. An adder first attaches the node
 * to its parent and then records it in the parent's typed list or name map, so the general child
 * links and the typed views must be kept in step. Lookups and the two flattening functions read
 * only the typed views. The last function exposes the classes to Python, whose code can also
 * change those views directly, so several readers check the type of what they find.
 */
#include "models/program/structure.hpp"

#include "support/bind.hpp"

namespace fernwick {
namespace {

// Compares names exactly, case included, and returns the first match; of two paragraphs with one
// name the earlier wins, whereas the section map keeps the later.
OptRef<CobolParagraph> find_paragraph(const ListReader<CobolParagraph>& paragraphs, const Text& name) {
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    // The list can be filled from Python, so an entry is taken unchecked and tested here; one that
    // is no paragraph is passed over instead of ending the search.
    const auto paragraph = ref_if<CobolParagraph>(Any(paragraphs.unchecked(i)));
    if (paragraph && paragraph->paragraph_name == name) return paragraph;
  }
  return {};
}

}  // namespace

void CobolParagraph::add_statement(const Ref<ASTNode>& statement) {
  attach(*this, statement);
  statements.append(statement);
}

Dict CobolParagraph::to_dict() const {
  return {{"node_type"_t, node_type},
          {"paragraph_name"_t, paragraph_name},
          {"location"_t, location.plain()},
          {"statements"_t, plain(statements)},
          {"metadata"_t, shown_metadata()}};
}

void CobolSection::add_paragraph(const Ref<CobolParagraph>& paragraph) {
  attach(*this, paragraph);
  paragraphs.append(paragraph);
}

void CobolSection::add_data_item(const Ref<ASTNode>& item) {
  attach(*this, item);
  data_items.append(item);
}

OptRef<CobolParagraph> CobolSection::get_paragraph_by_name(const Text& wanted) const {
  return find_paragraph(paragraphs, wanted);
}

// RENAMES items are looked up among the children, not in data_items, and their key is written only
// when there are some. Readers of the map must not expect it in every section.
Dict CobolSection::to_dict() const {
  Dict map{{"node_type"_t, node_type},          {"section_name"_t, section_name_of(*this)},
           {"location"_t, location.plain()},    {"paragraphs"_t, plain(paragraphs)},
           {"data_items"_t, plain(data_items)}, {"metadata"_t, shown_metadata()}};
  const Nodes renames = get_children_by_type("RenamesItem"_t);
  if (!renames.empty()) map.set("renames_items"_t, plain(renames));
  return map;
}

CobolDivision::CobolDivision(OptText division, Location at)
    : ASTNode("Division"_t, std::move(at)), name(division) {
  // The constructor copies the name into the field rather than moving it, because it is needed
  // once more here.
  set_division_context(division, {});
}

// The result changes kind with the first section: a PROCEDURE division with paragraphs A and B
// gives A and B, but once section S is added it gives S alone. Callers that need sections only
// should use section_nodes.
Nodes CobolDivision::sections() const {
  if (name == "PROCEDURE" && sections_by_name.empty()) return Nodes::adopt(paragraphs.to_python());
  return sections_by_name.values<ASTNode>();
}

void CobolDivision::add_section(const Ref<ASTNode>& section) {
  attach(*this, section);
  // Sections without a name share one key, so the later replaces the earlier in the map. The
  // replaced section was attached as well, and nothing here detaches it.
  sections_by_name.set(section_name_of(*section).or_else(""_t), section);
}

void CobolDivision::add_paragraph(const Ref<CobolParagraph>& paragraph) {
  attach(*this, paragraph);
  paragraphs.append(paragraph);
}

// Takes any Python value and sorts it by type; a value that is neither a paragraph nor a section
// leaves the division unchanged.
void CobolDivision::add_procedure(const Any& procedure) {
  if (const auto paragraph = ref_if<CobolParagraph>(procedure)) {
    add_paragraph(paragraph);
  } else if (const auto section = ref_if<CobolSection>(procedure)) {
    add_section(section);
  }
}

void CobolDivision::add_data_item(const Ref<ASTNode>& item) {
  const Text& storage = "WORKING-STORAGE"_t;
  if (!sections_by_name.contains(storage)) add_section(make<CobolSection>(storage, Location(1, 1)));
  // add_section accepts any node, so the entry under this name need not be a CobolSection; the
  // item is added only if it is.
  if (const auto section = ref_if<CobolSection>(sections_by_name.get(storage))) section->add_data_item(item);
}

void CobolDivision::add_statement(const Ref<ASTNode>& statement) {
  // The paragraph must exist before back() is called on the list. With an empty list the first
  // statement creates MAIN and the second joins it, even if the division has sections with
  // paragraphs of their own.
  if (paragraphs.empty()) add_paragraph(make<CobolParagraph>("MAIN"_t, Location(1, 1)));
  paragraphs.back()->add_statement(statement);
}

// A section hides a paragraph of the same name. Paragraphs inside sections are not searched;
// get_paragraph_by_name on the section finds those.
OptRef<ASTNode> CobolDivision::get_section_by_name(const Text& wanted) const {
  if (const auto section = ref_if<ASTNode>(sections_by_name.get(wanted))) return section;
  return name == "PROCEDURE" ? Ref<ASTNode>(find_paragraph(paragraphs, wanted)) : nullptr;
}

Dict CobolDivision::to_dict() const {
  return {{"node_type"_t, node_type},          {"division_name"_t, name},
          {"location"_t, location.plain()},    {"sections"_t, plain(sections_by_name)},
          {"paragraphs"_t, plain(paragraphs)}, {"metadata"_t, shown_metadata()}};
}

// With A and B outside and C in section S, OutsideFirst gives A, B, C and SectionsFirst gives C,
// A, B. Exactly one of the two tests on the order holds, so the outside paragraphs are added once.
std::vector<Ref<CobolParagraph>> paragraphs_in(const CobolDivision& division, ParagraphOrder order) {
  std::vector<Ref<CobolParagraph>> paragraphs;
  const auto add_outside = [&] {
    for (const auto& paragraph : division.paragraphs) paragraphs.push_back(paragraph);
  };
  if (order == ParagraphOrder::OutsideFirst) add_outside();
  for (const auto& section : division.section_nodes()) {
    for (const auto& paragraph : section->paragraphs) paragraphs.push_back(paragraph);
  }
  if (order == ParagraphOrder::SectionsFirst) add_outside();
  return paragraphs;
}

int procedure_line(const ASTNode& procedure) {
  if (!procedure.location) return 0;
  // Without a Python object behind the location, its line can be read directly.
  if (!procedure.location.ptr()) return procedure.location.line();
  int line = 0;
  // The line of a Python location may hold any value. A failed cast leaves the 0 set above, so
  // such a procedure sorts like one without a location.
  nb::try_cast(as<SourceLocation>(procedure.location.to_python())->line.get(), line);
  return line;
}

std::vector<Ref<ASTNode>> procedures_by_line(const CobolDivision& division) {
  std::vector<std::pair<int, Ref<ASTNode>>> procedures;
  // Python code may have put anything into these; what is no node is no procedure.
  const auto add = [&](const Any& value) {
    if (const auto procedure = ref_if<ASTNode>(value))
      procedures.emplace_back(procedure_line(*procedure), procedure);
  };
  // Sections go in before paragraphs, which settles ties in the sort below. Paragraphs inside a
  // section are not listed separately.
  for (const auto& [name, section] : division.sections_by_name.entries()) add(section);
  for (std::size_t i = 0; i < division.paragraphs.size(); ++i) add(Any(division.paragraphs.unchecked(i)));
  std::ranges::stable_sort(procedures, {}, &std::pair<int, Ref<ASTNode>>::first);
  std::vector<Ref<ASTNode>> ordered;
  ordered.reserve(procedures.size());
  for (auto& [line, procedure] : procedures) ordered.push_back(std::move(procedure));
  return ordered;
}

void bind_structure(nb::module_& module) {
  auto paragraph = bind_class<CobolParagraph, ASTNode>(module, "CobolParagraph",
                                                       "A paragraph and its top-level statements.");
  paragraph.def(Init<OptText, Location>(), "paragraph_name"_a, "location"_a)
      .def("add_statement", &CobolParagraph::add_statement, "statement"_a, "Append a statement.");

  auto section = bind_class<CobolSection, ASTNode>(module, "CobolSection",
                                                   "A section with its paragraphs or data items.");
  section.def(Init<OptText, Location>(), "section_name"_a, "location"_a)
      .def("add_paragraph", &CobolSection::add_paragraph, "paragraph"_a, "Append a paragraph.")
      .def("add_data_item", &CobolSection::add_data_item, "data_item"_a, "Append a top-level data item.")
      .def("get_paragraph_by_name", &CobolSection::get_paragraph_by_name, "name"_a,
           "The paragraph of exactly that name, or None.");

  // The union is built from the two Python class objects, so both classes must be bound before
  // this point.
  module.attr("CobolProcedure") = imported("typing", "Union")[nb::make_tuple(paragraph, section)];

  bind_class<CobolDivision, ASTNode>(module, "CobolDivision", "One of the four divisions of a program.")
      .def(Init<OptText, Location>(), "division_name"_a, "location"_a)
      .def_prop_ro("sections", &CobolDivision::sections,
                   "The sections; the paragraphs in a PROCEDURE division that has none.")
      .def("add_section", &CobolDivision::add_section, "section"_a,
           "Append a section; it hides an earlier one of its name.")
      .def("add_paragraph", &CobolDivision::add_paragraph, "paragraph"_a,
           "Append a paragraph outside any section.")
      .def("add_procedure", &CobolDivision::add_procedure, "procedure"_a, "Append a paragraph or a section.")
      .def("add_data_item", &CobolDivision::add_data_item, "data_item"_a,
           "Append an item to WORKING-STORAGE.")
      .def("add_statement", &CobolDivision::add_statement, "statement"_a,
           "Append a statement to the last paragraph outside any section.")
      .def("get_section_by_name", &CobolDivision::get_section_by_name, "name"_a,
           "The section of exactly that name, else such a paragraph of a PROCEDURE division, else None.")
      .def(
          "has_section",
          [](const CobolDivision& self, const Text& name) { return self.sections_by_name.contains(name); },
          "name"_a, "Whether a section has exactly that name.");
}

}  // namespace fernwick

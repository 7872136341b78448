#pragma once

#include "models/node_core/node.hpp"

namespace fernwick {

// The typed lists of these nodes are views on their children. They are never pruned, so a node that was
// moved to another parent stays listed.

class CobolParagraph : public ASTNode {
 public:
  CobolParagraph(OptText name, Location at)
      : ASTNode("Paragraph"_t, std::move(at)), paragraph_name(name), own_section_name(name) {}

  OptText paragraph_name;
  Nodes statements;
  OptText own_section_name;  ///< The nodes in a paragraph report its name as their `section_name`.

  void add_statement(const Ref<ASTNode>& statement);
  Dict to_dict() const override;

  static constexpr auto fields = Fields{field("paragraph_name", &CobolParagraph::paragraph_name),
                                        field("statements", &CobolParagraph::statements),
                                        field("_own_section_name", &CobolParagraph::own_section_name)};
};

class CobolSection : public ASTNode {
 public:
  CobolSection(OptText section, Location at)
      : ASTNode("Section"_t, std::move(at)), name(std::move(section)) {}

  OptText name;
  List<CobolParagraph> paragraphs;
  Nodes data_items;

  void add_paragraph(const Ref<CobolParagraph>& paragraph);
  void add_data_item(const Ref<ASTNode>& item);
  OptRef<CobolParagraph> get_paragraph_by_name(const Text& wanted) const;
  Dict to_dict() const override;

  static constexpr auto fields =
      Fields{field("_own_section_name", &CobolSection::name), field("paragraphs", &CobolSection::paragraphs),
             field("data_items", &CobolSection::data_items)};
};

class CobolDivision : public ASTNode {
 public:
  CobolDivision(OptText division, Location at);

  OptText name;
  Dict sections_by_name;            ///< Of two sections with one name, the later.
  List<CobolParagraph> paragraphs;  ///< Those outside any section.

  /// The sections; in a PROCEDURE division that has none, the live list of its paragraphs.
  Nodes sections() const;
  /// The sections alone, in source order.
  List<CobolSection> section_nodes() const { return sections_by_name.values<CobolSection>(); }

  void add_section(const Ref<ASTNode>& section);
  void add_paragraph(const Ref<CobolParagraph>& paragraph);
  void add_procedure(const Any& procedure);
  /// Into the WORKING-STORAGE section, which is made when missing.
  void add_data_item(const Ref<ASTNode>& item);
  /// Into the last paragraph outside any section; a MAIN paragraph is made when there is none.
  void add_statement(const Ref<ASTNode>& statement);

  /// A section, or else in the PROCEDURE division a paragraph outside any section.
  OptRef<ASTNode> get_section_by_name(const Text& wanted) const;
  Dict to_dict() const override;

  static constexpr auto fields = Fields{field("_own_division_name", &CobolDivision::name),
                                        field("_sections", &CobolDivision::sections_by_name),
                                        field("paragraphs", &CobolDivision::paragraphs)};
};

/// The orders in which the analyses take the paragraphs of a PROCEDURE division.
enum class ParagraphOrder {
  OutsideFirst,   ///< Those outside any section, then those of each section.
  SectionsFirst,  ///< Those of each section, then those outside any.
};
std::vector<Ref<CobolParagraph>> paragraphs_in(const CobolDivision& division, ParagraphOrder order);

/// The sections and the paragraphs outside them, by the line each starts on; a procedure without a
/// location counts as line 0. Two on one line keep the order of the lists above.
std::vector<Ref<ASTNode>> procedures_by_line(const CobolDivision& division);

/// The line a procedure starts on; 0 when it has no location.
int procedure_line(const ASTNode& procedure);

void bind_structure(nb::module_& module);

}  // namespace fernwick

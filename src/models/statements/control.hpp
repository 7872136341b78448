#pragma once

#include "models/statements/base.hpp"

namespace fernwick {

/// One branch of an EVALUATE. Each selector is a map with a "type": "Literal" or "Identifier" with a
/// "value", "Range" with "start" and "end", "Condition" with a "text" and, when it is compound, an
/// "operator", or "Any".
struct WhenClause : ASTNode {
  WhenClause(List<Any> branch_selectors, Location at)
      : ASTNode("WhenClause"_t, std::move(at)), selectors(std::move(branch_selectors)) {}

  List<Any> selectors;
  Nodes statements;

  void add_statement(const Ref<ASTNode>& statement);
  Dict to_dict() const override;

  static constexpr auto fields =
      Fields{field("selectors", &WhenClause::selectors), field("statements", &WhenClause::statements)};
};

struct EvaluateStatement : Statement<"EVALUATE"> {
  using Statement::Statement;

  List<Any> subjects;  ///< Each a text or a `CobolExpression`.
  List<WhenClause> when_clauses;
  OptRef<WhenClause> default_when;

  void add_subject(const Any& subject);
  void set_default_when(const Ref<WhenClause>& clause);

  static constexpr auto fields = Fields{field("subjects", &EvaluateStatement::subjects),
                                        clause_field(Clause::When, &EvaluateStatement::when_clauses),
                                        clause_field(Clause::WhenOther, &EvaluateStatement::default_when)};
};

struct IfStatement : Statement<"IF"> {
  using Statement::Statement;

  OptRef<ASTNode> condition;
  Nodes then_statements, else_statements;

  void set_condition(const Ref<ASTNode>& test);

  static constexpr auto fields = Fields{field("condition", &IfStatement::condition).child(),
                                        clause_field(Clause::Then, &IfStatement::then_statements),
                                        clause_field(Clause::Else, &IfStatement::else_statements)};
};

/// The words of a PERFORM's `perform_type` and `test_timing`, and of a STOP's `stop_type`.
inline constexpr std::string_view perform_types[] = {"SIMPLE", "TIMES", "UNTIL", "VARYING"};
inline constexpr std::string_view test_timings[] = {"BEFORE", "AFTER"};
inline constexpr std::string_view stop_types[] = {"RUN", "LITERAL"};

/// The names are bare. Where the source qualifies one (`PARA OF SECT`), the metadata key "sections" holds
/// a map from that name to its section, as it does on every statement that names procedures.
struct PerformStatement : Statement<"PERFORM"> {
  using Statement::Statement;

  OptText target_paragraph, thru_paragraph;
  OptText perform_type = "SIMPLE"_t;  ///< Or "TIMES", "UNTIL", "VARYING".
  Any times_count;                    ///< An integer or a data name.
  OptRef<ASTNode> until_condition;    ///< Also of the first dimension of VARYING.
  OptText test_timing = "BEFORE"_t;
  Any varying_clause;  ///< A map of "variable", "from_value" and "by_value", or None.
  Nodes inline_statements;
  List<Dict> after_clauses;  ///< Like `varying_clause`, each with its own "until_condition".

  void set_target_paragraph(const OptText& paragraph);
  void set_times_clause(const Any& count);
  void set_until_clause(const Ref<ASTNode>& condition);
  void mark_varying() { perform_type = "VARYING"_t; }
  void set_varying_clause(const OptText& variable, const OptText& from, const OptText& by,
                          const Ref<ASTNode>& until);
  void add_after_clause(const OptText& variable, const OptText& from, const OptText& by,
                        const OptRef<ASTNode>& until);
  Ref<PerformStatement> set_test_timing(const Text& timing);

  using Self = PerformStatement;
  static constexpr auto fields = Fields{field("target_paragraph", &Self::target_paragraph),
                                        field("thru_paragraph", &Self::thru_paragraph),
                                        field("perform_type", &Self::perform_type).one_of(perform_types),
                                        field("times_count", &Self::times_count),
                                        field("until_condition", &Self::until_condition).child(),
                                        field("test_timing", &Self::test_timing).one_of(test_timings),
                                        field("varying_clause", &Self::varying_clause),
                                        clause_field(Clause::Inline, &Self::inline_statements),
                                        field("after_clauses", &Self::after_clauses).omit_empty()};
};

struct GoStatement : Statement<"GOTO"> {
  using Statement::Statement;

  OptText target_paragraph;  ///< None in a bare GO TO, which waits for an ALTER.
  List<Text> target_paragraphs;
  OptText depending_on_variable;

  void set_target_paragraph(const Text& name);
  void add_target_paragraph(const Text& name);

 private:
  UniqueTexts unique_targets_;

 public:
  static constexpr auto fields = Fields{field("target_paragraph", &GoStatement::target_paragraph),
                                        field("target_paragraphs", &GoStatement::target_paragraphs),
                                        field("depending_on_variable", &GoStatement::depending_on_variable)};
};

struct StopStatement : Statement<"STOP"> {
  using Statement::Statement;

  OptText stop_type = "RUN"_t;  ///< "LITERAL" for the form that only pauses; the literal is its operand.
  Any returning;

  static constexpr auto fields = Fields{field("stop_type", &StopStatement::stop_type).one_of(stop_types),
                                        field("returning", &StopStatement::returning)};
};

/// SEARCH ALL carries the metadata flag "is_search_all".
struct SearchStatement : Statement<"SEARCH"> {
  using Statement::Statement;

  OptText table_name, varying_variable;
  List<Any> when_clauses;  ///< Maps of "condition", a text, and "statements".
  OptNodes at_end_clause;

  void add_when_clause(const OptText& condition, const Nodes& statements);

  using Self = SearchStatement;
  static constexpr auto fields = Fields{field("table_name", &Self::table_name).omit_empty(),
                                        field("varying_variable", &Self::varying_variable).omit_empty(),
                                        clause_field(Clause::When, &Self::when_clauses).omit_empty(),
                                        clause_field(Clause::AtEnd, &Self::at_end_clause).omit_empty()};
};

}  // namespace fernwick

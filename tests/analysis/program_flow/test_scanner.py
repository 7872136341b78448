import pytest
from cobol import parse
from fernwick.analysis.program_flow import EdgeCollector, FlowNode, ProcedureScanner
from fernwick.analysis.program_flow.scanner import _CLAUSE_BODY_ATTRS, is_valid_procedure_name
from fernwick.models.node_core import SourceLocation
from fernwick.models.program import CobolDivision, CobolParagraph, CobolSection
from fernwick.models.statements import (
    EntryStatement,
    EvaluateStatement,
    ExitStatement,
    GobackStatement,
    GoStatement,
    IfStatement,
    MoveStatement,
    PerformStatement,
    StopStatement,
    WhenClause,
)


def at(line):
    return SourceLocation(line, 8)


class Recorder(EdgeCollector):
    """A collector that also notes what it was handed, in order."""

    def __init__(self):
        super().__init__()
        self.calls = []

    def process_perform(self, statement, source):
        self.calls.append((source, statement.target_paragraph))
        super().process_perform(statement, source)

    def process_alter(self, statement, source):
        self.calls.append(("ALTER", source))


def scanner():
    parts = {
        "nodes": {},
        "ordered_procedures": [],
        "edges": [],
        "entry_points": [],
        "exit_points": set(),
        "branch_nodes": [],
        "collector": Recorder(),
        "terminating_paragraphs": set(),
    }
    return ProcedureScanner(**parts), parts


def scanned(procedure, **divisions):
    """The scanner's containers after a whole scan of a program."""
    program = parse(procedure, **divisions)
    scan, parts = scanner()
    division = program.get_division("PROCEDURE")
    scan.collect_procedures(division)
    scan.scan_statements(division)
    scan.collect_entry_points(program)
    return parts


def perform(target, line=1):
    statement = PerformStatement(at(line))
    statement.set_target_paragraph(target)
    return statement


def paragraph(name, line, *statements):
    made = CobolParagraph(name, at(line))
    for statement in statements:
        made.add_statement(statement)
    return made


def division_of(*items):
    division = CobolDivision("PROCEDURE", at(1))
    for item in items:
        (division.add_section if isinstance(item, CobolSection) else division.add_paragraph)(item)
    return division


def section(name, line, *paragraphs):
    made = CobolSection(name, at(line))
    for each in paragraphs:
        made.add_paragraph(each)
    return made


def test_procedures_in_source_order_and_scan_order():
    division = division_of(
        section("S1", 20, paragraph("P1", 21, perform("X1")), paragraph("P2", 30, perform("X2"))),
        paragraph("P0", 5, perform("X0")),
        section("S0", 5),
    )
    scan, parts = scanner()
    scan.collect_procedures(division)
    scan.scan_statements(division)
    # On one line a section comes before a paragraph.
    assert parts["ordered_procedures"] == ["S0", "P0", "S1", "P1", "P2"]
    types = [n.procedure_type for n in parts["nodes"].values()]
    assert types == ["SECTION", "PARAGRAPH", "SECTION", "PARAGRAPH", "PARAGRAPH"]
    assert parts["collector"].calls == [("P1", "X1"), ("P2", "X2"), ("P0", "X0")]
    assert scan._current_procedure == "P0"
    # Nothing is added twice.
    scan.collect_procedures(division)
    assert parts["ordered_procedures"] == ["S0", "P0", "S1", "P1", "P2"]


def test_odd_and_repeated_names():
    division = division_of(
        section("MAIN", 1, paragraph("FIRST", 2)),
        section("", 3, paragraph("UNDER-NAMELESS", 4)),
        section(".", 5),
        paragraph("main", 6, perform("A")),
        paragraph("MAIN-PARA", 7, perform("A")),
        paragraph("main-para", 8, perform("B"), perform("C")),
        paragraph(".", 9, perform("D")),
    )
    scan, parts = scanner()
    scan.collect_procedures(division)
    scan.scan_statements(division)
    nodes = parts["nodes"]
    assert parts["ordered_procedures"] == ["MAIN", "FIRST", "UNDER-NAMELESS", ".", "MAIN-PARA", "MAIN-PARA #2"]
    assert nodes["MAIN"].procedure_type == "SECTION" and nodes["MAIN"].perform_count == 1
    assert nodes["."].procedure_type == "SECTION"
    assert (nodes["MAIN-PARA"].location.line, nodes["MAIN-PARA"].perform_count) == (7, 1)
    assert (nodes["MAIN-PARA #2"].location.line, nodes["MAIN-PARA #2"].perform_count) == (8, 2)
    assert ("D" not in {target for _, target in parts["collector"].calls}) and nodes["."].statement_count == 0


@pytest.mark.parametrize(("name", "valid"), [("A", True), ("..", True), ("", False), (".", False), (None, False)])
def test_is_valid_procedure_name(name, valid):
    assert is_valid_procedure_name(name) is valid


def test_a_procedure_without_a_location_fails():
    division = division_of(paragraph("A", 1))
    division.paragraphs.append(CobolParagraph("B", None))
    scan, parts = scanner()
    with pytest.raises(Exception, match="location"):
        scan.collect_procedures(division)
    assert parts["nodes"] == {}


def test_entry_points():
    parts = scanned(
        """
        MAIN-PARA.
            GOBACK.
        alt-para.
            ENTRY 'ALTENTRY'.
            ENTRY 'ALTENTRY'.
            ENTRY "ALTENTRY".
        OTHER-PARA.
            DISPLAY 'X'.
        """
    )
    assert parts["entry_points"] == ["ALT-PARA"]
    scan, parts = scanner()
    odd = paragraph("ODD", 1)
    entry = EntryStatement(at(2))
    entry.entry_name = "'' \"\""
    odd.add_statement(entry)
    program = parse("P.\n    GOBACK.")
    program.get_division("PROCEDURE").add_paragraph(odd)
    scan.collect_entry_points(program)
    assert parts["entry_points"] == []


def test_exit_statement_and_terminators():
    node = FlowNode(name="P", procedure_type="PARAGRAPH", location=at(1))
    ProcedureScanner._record_exit_statement(node, "STOP RUN", at(3))
    ProcedureScanner._record_exit_statement(node, "GOBACK", at(4))
    assert (node.exit_statement_kind, node.exit_statement_location.line) == ("STOP RUN", 3)

    def exit_of(kind):
        statement = ExitStatement(at(1))
        statement.exit_type = kind
        return statement

    def go(target=None, depending=None):
        statement = GoStatement(at(1))
        if target:
            statement.set_target_paragraph(target)
        if depending:
            statement.set_depending_on_variable(depending)
        return statement

    stop_literal = StopStatement(at(1))
    stop_literal.stop_type = "LITERAL"
    ends = [GobackStatement(at(1)), StopStatement(at(1)), exit_of("PROGRAM"), go("A")]
    goes_on = [stop_literal, exit_of("PARAGRAPH"), exit_of("SECTION"), exit_of("PERFORM"), go("A", "X"), go()]
    assert [ProcedureScanner._is_terminator(s) for s in ends + goes_on + [perform("A"), "GOBACK"]] == [True] * 4 + [
        False
    ] * 8


def test_visit_order_identity_and_strangers():
    shared = perform("SHARED")
    branch = IfStatement(at(2))
    for target in ("B", "C"):
        branch.add_then_statement(perform(target))
    branch.add_else_statement(perform("D"))
    branch.add_else_statement(shared)
    para = paragraph("P", 1, perform("A"), branch, perform("E"), shared)
    para.statements.append("not a statement")
    typeless = MoveStatement(at(3))
    typeless.statement_type = None
    para.statements.append(typeless)
    scan, parts = scanner()
    division = division_of(para)
    scan.collect_procedures(division)
    scan.scan_statements(division)
    node = parts["nodes"]["P"]
    assert [target for _, target in parts["collector"].calls] == ["A", "B", "C", "D", "SHARED", "E"]
    assert node.statement_count == 8
    assert node.statement_types == {"PERFORM": 6, "IF": 1}


def test_terminating_paragraphs():
    parts = scanned(
        """
        FIRST-PARA.
            GOBACK
            DISPLAY 'AFTER'.
        NESTED-PARA.
            IF X = 1
                GOBACK
            END-IF.
        EMPTY-PARA.
        JUMP-PARA.
            GO TO FIRST-PARA.
        """,
        data="01 X PIC 9.",
    )
    assert parts["terminating_paragraphs"] == {"FIRST-PARA", "JUMP-PARA"}
    assert parts["exit_points"] == {"FIRST-PARA", "NESTED-PARA"}
    assert parts["nodes"]["NESTED-PARA"].exit_statement_kind == "GOBACK"
    assert parts["nodes"]["EMPTY-PARA"].statement_count == 0


def test_if_branches_and_their_edges():
    parts = scanned(
        """
        FIRST-PARA.
            IF X = 1
                IF Y = 2
                    PERFORM inner-para
                    PERFORM INNER-PARA
                    GO TO INNER-PARA
                END-IF
            ELSE
                ALTER JUMP-PARA TO PROCEED TO FIRST-PARA
                PERFORM LOOP-PARA UNTIL X = 9
                PERFORM WITH TEST AFTER UNTIL X = 9
                    GO TO OUTER-PARA
                END-PERFORM
                PERFORM OTHER-PARA
            END-IF.
        SECOND-PARA.
            IF X = 3 CONTINUE.
        INNER-PARA. EXIT.
        JUMP-PARA. GO TO.
        OUTER-PARA. EXIT.
        OTHER-PARA. EXIT.
        """,
        data="01 X PIC 9.\n01 Y PIC 9.",
    )
    first, nested, second = parts["branch_nodes"]
    assert [b.node_id for b in parts["branch_nodes"]] == ["FIRST-PARA__IF_1", "FIRST-PARA__IF_2", "SECOND-PARA__IF_3"]
    assert [(e.edge_type.value, e.source, e.target) for e in parts["edges"][:6]] == [
        ("IF_BRANCH", "FIRST-PARA", "FIRST-PARA__IF_1"),
        ("IF_THEN", "FIRST-PARA__IF_1", "FIRST-PARA__IF_1__THEN"),
        ("IF_ELSE", "FIRST-PARA__IF_1", "FIRST-PARA__IF_1__ELSE"),
        ("IF_BRANCH", "FIRST-PARA__IF_1__THEN", "FIRST-PARA__IF_2"),
        ("IF_THEN", "FIRST-PARA__IF_2", "FIRST-PARA__IF_2__THEN"),
        ("IF_ELSE", "FIRST-PARA__IF_2", "FIRST-PARA__IF_2__ELSE"),
    ]
    assert first.condition_text == "X = 1" and first.arms[1].statement_count == 4
    assert nested.arms[0].nested_call_targets == ["INNER-PARA"]
    assert first.arms[1].nested_call_targets == ["LOOP-PARA", "OUTER-PARA", "OTHER-PARA"]
    assert second.arms[1].statement_count == 0 and second.arms[1].summary == ""
    assert ("ALTER", "FIRST-PARA__IF_1__ELSE") in parts["collector"].calls
    assert parts["nodes"]["SECOND-PARA"].decisions == [
        {"type": "IF", "location": second.location.to_dict(), "has_else": False, "condition": "X = 3"}
    ]
    assert parts["nodes"]["FIRST-PARA"].decisions[0]["has_else"] is True


def test_if_without_condition():
    branch = IfStatement(at(2))
    scan, parts = scanner()
    division = division_of(paragraph("P", 1, branch))
    scan.collect_procedures(division)
    scan.scan_statements(division)
    assert parts["branch_nodes"][0].condition_text == "IF"
    assert "condition" not in parts["nodes"]["P"].decisions[0]


def test_evaluate_arms():
    parts = scanned(
        """
        MAIN-PARA.
            EVALUATE X ALSO Y + 1
                WHEN 1 ALSO ANY
                    EVALUATE TRUE
                        WHEN X > 5 PERFORM DEEP-PARA
                    END-EVALUATE
                WHEN 2 THRU 9 ALSO 3
                    PERFORM SECOND-PARA
                    RETURN SORT-FILE AT END
                        PERFORM EOF-PARA
                        IF X = 1 CONTINUE END-IF
                    END-RETURN
                WHEN ANY ALSO 4
                    CONTINUE
                WHEN OTHER
                    IF Y = 1 CONTINUE END-IF
            END-EVALUATE
            EVALUATE TRUE
                WHEN X = 1 CONTINUE
            END-EVALUATE.
        """,
        data="01 X PIC 9.\n01 Y PIC 9.",
        files="SD SORT-FILE.\n01 SORT-REC PIC X.",
        select="SELECT SORT-FILE ASSIGN TO SORTWK.",
    )
    outer, inner, nested_if, other_if, last = parts["branch_nodes"]
    assert [b.node_id for b in parts["branch_nodes"]] == [
        "MAIN-PARA__EVAL_1",
        "MAIN-PARA__EVAL_2",
        "MAIN-PARA__IF_3",
        "MAIN-PARA__IF_4",
        "MAIN-PARA__EVAL_5",
    ]
    assert outer.condition_text == "X, Y + 1"
    assert [a.label for a in outer.arms] == ["WHEN 1", "WHEN 2..9", "WHEN ANY", "WHEN OTHER"]
    assert [a.arm_id.rsplit("__", 1)[1] for a in outer.arms] == ["WHEN_1", "WHEN_2", "WHEN_3", "WHEN_OTHER"]
    assert [a.nested_call_targets for a in outer.arms] == [[], ["SECOND-PARA", "EOF-PARA"], [], []]
    assert inner.arms[0].nested_call_targets == ["DEEP-PARA"] and inner.condition_text == "TRUE"
    edges = [(e.edge_type.value, e.source, e.target, e.condition) for e in parts["edges"]]
    assert edges.index(("EVALUATE_BRANCH", "MAIN-PARA__EVAL_1__WHEN_1", "MAIN-PARA__EVAL_2", None)) < edges.index(
        ("EVALUATE_WHEN", "MAIN-PARA__EVAL_1", "MAIN-PARA__EVAL_1__WHEN_2", "WHEN 2..9")
    )
    # The IF among the AT END statements of the RETURN is entered from the paragraph.
    assert ("IF_BRANCH", "MAIN-PARA", "MAIN-PARA__IF_3", None) in edges
    other_edge = edges.index(
        ("EVALUATE_WHEN_OTHER", "MAIN-PARA__EVAL_1", "MAIN-PARA__EVAL_1__WHEN_OTHER", "WHEN OTHER")
    )
    assert other_edge > edges.index(("IF_BRANCH", "MAIN-PARA", "MAIN-PARA__IF_3", None))
    assert edges[other_edge + 1][2] == "MAIN-PARA__IF_4" and other_if.parent_proc == "MAIN-PARA"
    record = parts["nodes"]["MAIN-PARA"].decisions[0]
    assert (record["type"], record["when_count"], record["has_default"]) == ("EVALUATE", 3, True)
    assert record["subjects"][0] == "X" and isinstance(record["subjects"][1], dict)
    assert parts["nodes"]["MAIN-PARA"].decisions[-1]["has_default"] is False
    assert last.arms[0].label == "WHEN X = 1"
    assert nested_if.arms[0].summary == "CONTINUE" and parts["nodes"]["MAIN-PARA"].has_return


@pytest.mark.parametrize(
    ("selectors", "label"),
    [
        ([{"type": "Range", "start": 1, "end": 9}], "WHEN 1..9"),
        ([{"type": "Something"}], "WHEN 1"),
        ([], "WHEN 1"),
        (["not a map"], "WHEN 1"),
        ([{"type": "Any"}, {"type": "Literal", "value": "2"}], "WHEN ANY"),
        ([{"type": "Literal"}], "WHEN "),
        ([{"type": "Condition", "text": "X > 1"}], "WHEN X > 1"),
    ],
)
def test_when_labels(selectors, label):
    evaluate = EvaluateStatement(at(2))
    evaluate.add_when_clause(WhenClause(selectors, at(3)))
    scan, parts = scanner()
    division = division_of(paragraph("P", 1, evaluate))
    scan.collect_procedures(division)
    scan.scan_statements(division)
    assert parts["branch_nodes"][0].arms[0].label == label
    assert parts["branch_nodes"][0].condition_text == "EVALUATE"


def test_clause_bodies_calls_searches_and_exits():
    parts = scanned(
        """
        MAIN-PARA.
            CALL 'SUB' ON OVERFLOW PERFORM A-PARA
                ON EXCEPTION PERFORM B-PARA
                NOT ON EXCEPTION PERFORM C-PARA
            END-CALL
            SEARCH TAB-ENTRY
                AT END PERFORM F-PARA
                WHEN TAB-ENTRY(IX) = 1 PERFORM D-PARA
                WHEN TAB-ENTRY(IX) = 2 PERFORM E-PARA
            END-SEARCH
            READ IN-FILE AT END PERFORM G-PARA NOT AT END PERFORM H-PARA END-READ
            ADD 1 TO X ON SIZE ERROR PERFORM I-PARA END-ADD
            STOP 'PAUSE'
            EXIT PERFORM CYCLE
            EXIT PARAGRAPH
            EXIT SECTION
            EXIT
            STOP RUN
            GOBACK.
        """,
        data="01 X PIC 9.\n01 TAB.\n    05 TAB-ENTRY PIC 9 OCCURS 5 INDEXED BY IX.",
        files="FD IN-FILE.\n01 IN-REC PIC X.",
        select="SELECT IN-FILE ASSIGN TO INFILE.",
    )
    node = parts["nodes"]["MAIN-PARA"]
    assert [target for _, target in parts["collector"].calls] == [f"{c}-PARA" for c in "ABCDEFGHI"]
    assert node.decisions[0] == {
        "type": "SEARCH",
        "location": node.decisions[0]["location"],
        "table_name": "TAB-ENTRY",
        "when_count": 2,
        "has_at_end": True,
    }
    assert (node.call_count, node.search_count, node.perform_count) == (1, 1, 9)
    flags = ("has_exit_perform", "has_exit_paragraph", "has_exit_section", "has_stop_run", "has_goback")
    assert all(getattr(node, flag) for flag in flags) and not node.has_exit_program
    assert (node.exit_statement_kind, node.exit_statement_location.line) == ("STOP RUN", 35)


def test_clause_bodies_must_be_lists():
    move = MoveStatement(at(2))
    move.on_size_error = (perform("A"),)
    move.at_end_clause = [perform("B")]
    scan, parts = scanner()
    division = division_of(paragraph("P", 1, move))
    scan.collect_procedures(division)
    scan.scan_statements(division)
    assert [target for _, target in parts["collector"].calls] == ["B"]
    assert _CLAUSE_BODY_ATTRS[-2:] == ["on_exception", "not_on_exception"] and len(_CLAUSE_BODY_ATTRS) == 12


def test_deep_nesting_needs_no_recursion():
    depth = 10_000
    top = IfStatement(at(2))
    current = top
    for _ in range(depth - 1):
        inner = IfStatement(at(3))
        current.then_statements.append(inner)
        current = inner
    current.then_statements.append(perform("LEAF"))
    scan, parts = scanner()
    division = division_of(paragraph("P", 1, top))
    scan.collect_procedures(division)
    scan.scan_statements(division)
    assert parts["nodes"]["P"].if_count == depth and len(parts["branch_nodes"]) == depth
    assert parts["branch_nodes"][-1].arms[0].nested_call_targets == ["LEAF"]


class Reader(EdgeCollector):
    """A collector that reads and changes the node of each PERFORM while the scan goes on."""

    def __init__(self, nodes):
        super().__init__()
        self.nodes = nodes

    def process_perform(self, statement, source):
        node = self.nodes[source]
        node.statement_types["SEEN"] = node.statement_types.get("SEEN", 0) + 1
        node.decisions.append({"type": "NOTE"})
        super().process_perform(statement, source)


def test_maps_read_during_the_scan_go_on_counting():
    para = paragraph("P", 1, perform("A"), MoveStatement(at(2)), perform("B"), StopStatement(at(3)))
    scan, parts = scanner()
    parts["collector"] = Reader(parts["nodes"])
    scan = ProcedureScanner(**parts)
    division = division_of(para)
    scan.collect_procedures(division)
    scan.scan_statements(division)
    node = parts["nodes"]["P"]
    assert list(node.statement_types.items()) == [("PERFORM", 2), ("SEEN", 2), ("MOVE", 1), ("STOP", 1)]
    assert node.decisions == [{"type": "NOTE"}, {"type": "NOTE"}]

import json
import pickle
import shutil
import subprocess

import pytest
from cobol import parse, statements
from fernwick import parse_cobol
from fernwick.analysis import DeadCodeAnalyzer, DynamicCallAnalyzer, ProgramFlowAnalyzer, RedundancyAnalyzer
from fernwick.analysis.program_flow import render_condition_text, summarize_arm
from fernwick.generators.flowchart import DotFlowchartGenerator, MermaidFlowchartGenerator

DATA = "01 X PIC 9.\n01 Y PIC 9.\n01 Z PIC 9.\n01 FLAG PIC X.\n    88 FLAG-ON VALUE 'Y'."


def flow(procedure, **divisions):
    return ProgramFlowAnalyzer().analyze(parse(procedure, **divisions))


def edges(report, kind):
    return [(e.source, e.target) for e in report.edges if e.edge_type.value == kind]


@pytest.mark.parametrize(
    ("procedure", "unreachable"),
    [
        # A performed paragraph returns at its end, and does not run on into the next.
        ("MAIN-PARA. PERFORM A-PARA. STOP RUN. A-PARA. DISPLAY 'A'. B-PARA. DISPLAY 'B'.", ["B-PARA"]),
        ("MAIN-PARA. DISPLAY 'X'. NEXT-PARA. STOP RUN. LATER-PARA. DISPLAY 'Y'.", ["LATER-PARA"]),
        ("MAIN-PARA. PERFORM A THRU C. STOP RUN. A. EXIT. B. EXIT. C. EXIT. D. EXIT.", ["D"]),
        (
            "MAIN SECTION. M1. PERFORM WORK. STOP RUN. WORK SECTION. W1. EXIT. W2. EXIT. SPARE SECTION. O1. EXIT.",
            ["SPARE", "O1"],
        ),
        ("START-PARA. PERFORM S1. STOP RUN. S1 SECTION. P1. EXIT. S2 SECTION. P2. EXIT.", ["S2", "P2"]),
        ("MAIN-PARA. GO TO C. B. DISPLAY 'B'. C. STOP RUN.", ["B"]),
        # A GO TO out of a performed paragraph leaves the range, which then never returns.
        ("MAIN. PERFORM A. STOP RUN. A. GO TO C. B. EXIT. C. EXIT. D. EXIT.", ["B"]),
        ("MAIN. GO TO B C DEPENDING ON X. GO TO D. A. EXIT. B. STOP RUN. C. STOP RUN. D. STOP RUN.", ["A"]),
        (
            "MAIN. ALTER SWITCH TO PROCEED TO NEW-PARA. SWITCH. GO TO OLD-PARA. OLD-PARA. STOP RUN. "
            "NEW-PARA. STOP RUN.",
            [],
        ),
        ("MAIN. GO TO SWITCH. SWITCH. GO TO OLD-PARA. OLD-PARA. STOP RUN. NEW-PARA. STOP RUN.", ["NEW-PARA"]),
        ("MAIN. GOBACK. ALT-PARA. ENTRY 'ALT'. GOBACK. OTHER-PARA. EXIT.", ["OTHER-PARA"]),
        # Outside a called program EXIT PROGRAM does nothing.
        ("MAIN. EXIT PROGRAM. NEXT-PARA. DISPLAY 'X'.", []),
        ("MAIN. IF X = 1 NEXT SENTENCE END-IF GO TO C. B. EXIT. C. STOP RUN.", []),
        ("MAIN. IF X = 1 EXIT PARAGRAPH END-IF GO TO C. B. EXIT. C. STOP RUN.", []),
        (
            "MAIN SECTION. M1. PERFORM WORK. STOP RUN. WORK SECTION. W1. IF X = 1 EXIT SECTION END-IF GO TO W3. "
            "W2. EXIT. W3. EXIT. SPARE SECTION. O1. EXIT.",
            ["W2", "SPARE", "O1"],
        ),
        (
            "MAIN. SORT SORT-FILE ON ASCENDING KEY SORT-KEY INPUT PROCEDURE IS IN-PARA "
            "OUTPUT PROCEDURE IS OUT-1 THRU OUT-2. STOP RUN. IN-PARA. EXIT. OUT-1. EXIT. OUT-2. EXIT. DEAD. EXIT.",
            ["DEAD"],
        ),
        ("MAIN. PERFORM NOWHERE. GO TO ELSEWHERE. GONE. EXIT.", ["GONE"]),
        # A section runs when control reaches any of its paragraphs.
        ("MAIN-LINE SECTION. M1. PERFORM P2. STOP RUN. HELPERS SECTION. P2. DISPLAY 'P2'.", []),
        # Control goes back to CICS: nothing falls through.
        ("MAIN. EXEC CICS RETURN END-EXEC. AFTER-RETURN. DISPLAY 'NEVER'.", ["AFTER-RETURN"]),
        ("MAIN. EXEC CICS XCTL PROGRAM('NEXT') END-EXEC. AFTER-XCTL. DISPLAY 'NEVER'.", ["AFTER-XCTL"]),
        # NEXT SENTENCE goes on after the sentence, here to a GO TO.
        (
            "P-MAIN. IF X = 1 NEXT SENTENCE ELSE GO TO P-FAIL. GO TO P-WRITE. P-DELETE. DISPLAY 'D'. "
            "P-FAIL. DISPLAY 'F'. P-WRITE. STOP RUN.",
            ["P-DELETE"],
        ),
        # Every arm leaves, and one of them must run.
        ("MAIN. IF X = 1 GO TO B ELSE STOP RUN END-IF. DEAD. EXIT. B. STOP RUN.", ["DEAD"]),
        ("MAIN. EVALUATE X WHEN 1 GO TO B WHEN OTHER GOBACK END-EVALUATE. DEAD. EXIT. B. STOP RUN.", ["DEAD"]),
        ("MAIN. EVALUATE X WHEN 1 GO TO B WHEN 2 GOBACK END-EVALUATE. LIVE. EXIT. B. STOP RUN.", []),
        ("MAIN. IF X = 1 GO TO B END-IF. LIVE. EXIT. B. STOP RUN.", []),
        # A name that one procedure has leads to it, whatever section a statement gives with it.
        (
            "MAIN-LINE SECTION. M. PERFORM P IN S2. GO TO Q OF S1. S3 SECTION. P. EXIT. DEAD. EXIT. Q. STOP RUN.",
            ["DEAD"],
        ),
        # A paragraph that repeats a section's name is a node of its own, named by its section.
        ("MAIN SECTION. M1. PERFORM LATE. STOP RUN. LATE SECTION. M2. GOBACK. late. GOBACK.", ["LATE OF LATE"]),
    ],
)
def test_unreachable_procedures(procedure, unreachable):
    report = flow(
        procedure.replace(". ", ".\n"),
        data=DATA,
        files="SD SORT-FILE.\n01 SORT-REC.\n    05 SORT-KEY PIC X.",
        select="SELECT SORT-FILE ASSIGN TO SORTWK.",
    )
    assert report.unreachable_nodes == unreachable
    assert {n.name for n in report.nodes if n.is_entry_point} <= {
        "MAIN",
        "MAIN-PARA",
        "START-PARA",
        "ALT-PARA",
        "MAIN-LINE",
        "P-MAIN",
    }


def test_declaratives():
    report = flow(
        """
        DECLARATIVES.
        ERR SECTION.
            USE AFTER ERROR PROCEDURE ON IN-FILE.
        ERR-1.
            PERFORM ERR-HELP.
        ERR-HELP.
            DISPLAY 'E'.
        LOG SECTION.
            USE AFTER ERROR PROCEDURE ON OUTPUT.
        END DECLARATIVES.
        MAIN SECTION.
        M1.
            STOP RUN.
        DEAD SECTION.
        D1.
            EXIT.
        """,
        files="FD IN-FILE.\n01 IN-REC PIC X.",
        select="SELECT IN-FILE ASSIGN TO INFILE.",
    )
    assert report.entry_points == ["MAIN"]
    assert report.unreachable_nodes == ["DEAD", "D1"]
    # The USE sections return at their end: control runs neither from one into the next nor into MAIN.
    assert ("LOG", "MAIN") not in edges(report, "FALL_THROUGH")
    assert ("ERR-HELP", "LOG") not in edges(report, "FALL_THROUGH")


def test_labels_that_sql_and_cics_jump_to():
    report = flow(
        """
        MAIN-PARA.
            EXEC SQL WHENEVER SQLERROR GO TO SQL-ERR END-EXEC
            EXEC SQL WHENEVER NOT FOUND GOTO :NO-ROW END-EXEC
            EXEC CICS HANDLE CONDITION NOTFND(NOT-FOUND) ERROR(CICS-ERR) END-EXEC
            EXEC CICS HANDLE ABEND LABEL(ABEND-PARA) END-EXEC
            EXEC CICS HANDLE ABEND PROGRAM('DEAD-PARA') END-EXEC
            GOBACK.
        SQL-ERR. GOBACK.
        NO-ROW. GOBACK.
        NOT-FOUND. GOBACK.
        CICS-ERR. GOBACK.
        ABEND-PARA. GOBACK.
        DEAD-PARA. GOBACK.
        """
    )
    assert report.unreachable_nodes == ["DEAD-PARA"]


def test_entry_exit_points_and_edges():
    report = flow(
        """
        MAIN-PARA.
            PERFORM CALC THRU CALC-EXIT UNTIL X > 5
            PERFORM CALC 3 TIMES
            CALL 'SubPgm'
            CALL WS-PGM
            GO TO MAIN-PARA END-PARA DEPENDING ON X
            STOP RUN.
        CALC.
            ADD 1 TO X.
        CALC-EXIT.
            EXIT.
        END-PARA.
            ENTRY 'ALT'.
            GOBACK.
        """,
        data=DATA + "\n01 WS-PGM PIC X(8).",
    )
    assert report.entry_points == ["MAIN-PARA", "END-PARA"]
    assert report.exit_points == ["MAIN-PARA", "END-PARA"]
    assert [n.name for n in report.nodes if n.is_exit_point] == report.exit_points
    perform = report.edges[0]
    assert (perform.target, perform.condition, perform.is_loop, perform.thru_target) == (
        "CALC",
        "X > 5",
        True,
        "CALC-EXIT",
    )
    assert list(perform.range_members) == ["CALC", "CALC-EXIT"]
    assert edges(report, "PERFORM_THRU") == [("MAIN-PARA", "CALC-EXIT")]
    assert [(e.is_loop, e.condition) for e in report.edges if e.edge_type.value == "PERFORM"][1] == (True, None)
    assert edges(report, "CALL") == [("MAIN-PARA", "SUBPGM")]
    assert edges(report, "CALL_DYNAMIC") == [("MAIN-PARA", "WS-PGM")]
    assert [c["program"] for c in report.external_calls] == ["SubPgm", "WS-PGM"]
    depending = [e for e in report.edges if e.edge_type.value == "GOTO_DEPENDING"]
    assert [(e.target, e.is_loop, e.condition) for e in depending] == [
        ("MAIN-PARA", True, "DEPENDING ON X"),
        ("END-PARA", False, "DEPENDING ON X"),
    ]
    assert edges(report, "FALL_THROUGH") == [("CALC", "CALC-EXIT"), ("CALC-EXIT", "END-PARA")]


def test_perform_recursion():
    report = flow(
        """
        MAIN-PARA.
            PERFORM A-PARA
            PERFORM WORK
            STOP RUN.
        A-PARA.
            PERFORM B-PARA.
        B-PARA.
            IF X = 1 PERFORM A-PARA END-IF.
        SELF-PARA.
            PERFORM SELF-PARA.
        WORK SECTION.
        W1.
            PERFORM WORK.
        """,
        data=DATA,
    )
    assert report.cycle_details == [
        {"kind": "PERFORM_RECURSION", "nodes": ["A-PARA", "B-PARA"]},
        {"kind": "PERFORM_RECURSION", "nodes": ["SELF-PARA"]},
        {"kind": "PERFORM_RECURSION", "nodes": ["WORK", "W1"]},
    ]
    lines = MermaidFlowchartGenerator().generate(report).split("\n")
    assert sum("stroke-dasharray:5 5" in line for line in lines) == 4


@pytest.mark.parametrize(
    ("source", "nodes"),
    [
        ("IDENTIFICATION DIVISION.\nPROGRAM-ID. EMPTY.\n", []),
        ("IDENTIFICATION DIVISION.\nPROGRAM-ID. EMPTY.\nPROCEDURE DIVISION.\n", []),
        (
            "IDENTIFICATION DIVISION.\nPROGRAM-ID. TWICE.\nPROCEDURE DIVISION.\nA.\n    PERFORM B.\nB.\n    EXIT.\n"
            "a.\n    GO TO A.\n",
            ["A", "B", "A #2"],
        ),
    ],
)
def test_odd_programs_give_a_report(source, nodes):
    report = ProgramFlowAnalyzer().analyze(parse_cobol(source).ast)
    assert [n.name for n in report.nodes] == nodes and report.unreachable_nodes == []
    assert json.loads(json.dumps(report.to_dict()))["program_name"] == report.program_name
    with pytest.raises(AttributeError):
        report.no_such_thing  # noqa: B018
    if not nodes:
        assert DotFlowchartGenerator().generate(report).split("\n")[-2] == '    EMPTY [label="No procedures found"];'
    else:
        # The paragraph that repeats a name is a node of its own.
        assert [(n.goto_count, n.perform_count) for n in report.nodes] == [(0, 1), (0, 0), (1, 0)]


def condition(text):
    (branch,) = statements(f"IF {text}\n    CONTINUE\nEND-IF.", data=DATA)
    return branch.condition


@pytest.mark.parametrize(
    ("written", "shown"),
    [
        ("X = 1 AND (Y = 2 OR Z = 3)", "X = 1 AND (Y = 2 OR Z = 3)"),
        ("X > 1 OR Y < 2 AND Z >= 3", "X > 1 OR (Y < 2 AND Z >= 3)"),
        ("NOT (X = 1 OR Y = 2)", "X NOT = 1 AND Y NOT = 2"),
        ("NOT FLAG-ON", "NOT FLAG-ON"),
        ("X IS NOT NUMERIC", "X IS NOT NUMERIC"),
        ("X + 1 > Y * (2 - Z)", "X + 1 > Y * (2 - Z)"),
        ("X - Y - Z = X - (Y - Z)", "X - Y - Z = X - (Y - Z)"),
        ("X = 'A' OR 'B'", "X = 'A' OR X = 'B'"),
    ],
)
def test_condition_text(written, shown):
    assert render_condition_text(condition(written)) == shown


def test_condition_text_of_plain_values():
    assert (render_condition_text(None), render_condition_text("WS-X")) == ("", "WS-X")


@pytest.mark.parametrize(
    ("procedure", "summary"),
    [
        ("MOVE 1 TO X Y.", "MOVE 1 TO X, Y"),
        ("PERFORM A THRU B.\nDISPLAY 'X'.", "PERFORM A THRU B"),
        ("PERFORM 2 TIMES\n    DISPLAY 'X'\nEND-PERFORM.", "PERFORM (inline)"),
        ("GO TO A B DEPENDING ON X.", "GO TO A, B DEPENDING ON X"),
        ("CALL 'SUB' USING X.", "CALL SUB"),
        ("IF X = 1 CONTINUE END-IF.", "IF X = 1"),
        ("ADD 1 TO X.", "ADD 1 X"),
        ("STOP RUN.", "STOP"),
    ],
)
def test_summaries(procedure, summary):
    assert summarize_arm(statements(procedure, data=DATA)) == summary


def test_summary_of_nothing():
    assert summarize_arm([]) == "" and summarize_arm(["not a statement"]) == ""


@pytest.mark.skipif(shutil.which("dot") is None, reason="Graphviz's dot is not installed")
def test_analyzed_chart_renders():
    # Paragraphs named like DOT keywords.
    words = "NODE. PERFORM EDGE THRU GRAPH. STOP RUN. EDGE. IF X = 1 GO TO STRICT END-IF. GRAPH. EXIT. STRICT. GOBACK."
    report = flow(words.replace(". ", ".\n"), data=DATA)
    done = subprocess.run(
        ["dot", "-Tsvg"], input=DotFlowchartGenerator().generate(report), capture_output=True, text=True
    )
    assert done.returncode == 0, done.stderr


def test_paragraphs_of_one_name_in_two_sections():
    report = flow(
        "S1 SECTION.\nP0.\n    PERFORM P1 OF S2.\n    PERFORM P1 IN S1.\n    PERFORM P1.\n    STOP RUN.\n"
        "P1.\n    DISPLAY 'S1 P1'.\nS2 SECTION.\nP1.\n    GO TO P1.\nLAST-ONE.\n    PERFORM P1.",
        data=DATA,
    )
    assert [n.name for n in report.nodes] == ["S1", "P0", "P1 OF S1", "S2", "P1 OF S2", "LAST-ONE"]
    # A bare name is first the paragraph of its own section.
    assert edges(report, "PERFORM") == [
        ("P0", "P1 OF S2"),
        ("P0", "P1 OF S1"),
        ("P0", "P1 OF S1"),
        ("LAST-ONE", "P1 OF S2"),
    ]
    assert edges(report, "GOTO") == [("P1 OF S2", "P1 OF S2")]
    assert report.unreachable_nodes == ["LAST-ONE"]


def test_a_paragraph_name_written_twice_in_one_section():
    procedure = (
        "S1 SECTION.\nMAIN.\n    PERFORM WORK.\n    GO TO MAIN-EXIT.\nMAIN-EXIT.\n    EXIT.\n"
        "WORK.\n    DISPLAY 'W'.\n    GOBACK.\nMAIN-EXIT.\n    GOBACK."
    )
    report = flow(procedure, data=DATA)
    assert [n.name for n in report.nodes] == ["S1", "MAIN", "MAIN-EXIT OF S1", "WORK", "MAIN-EXIT OF S1 #2"]
    assert edges(report, "GOTO") == [("MAIN", "MAIN-EXIT OF S1")]
    assert report.unreachable_nodes == ["MAIN-EXIT OF S1 #2"]
    summary = RedundancyAnalyzer().analyze(parse(procedure, data=DATA)).to_dict()
    assert (summary["summary"]["total_procedures"], [d["name"] for d in summary["dead_code"]]) == (
        5,
        ["MAIN-EXIT OF S1 #2"],
    )


@pytest.mark.parametrize("loop", ["UNTIL X = 1", "VARYING X FROM 1 BY 1 UNTIL X > 5", "3 TIMES"])
def test_a_perform_in_an_inline_loop_is_a_loop(loop):
    report = flow(
        f"MAIN.\n    PERFORM {loop}\n        PERFORM WORK\n    END-PERFORM.\n    STOP RUN.\nWORK.\n    EXIT.", data=DATA
    )
    (edge,) = [e for e in report.edges if e.edge_type.value == "PERFORM"]
    assert edge.is_loop
    once = flow(
        "MAIN.\n    PERFORM\n        PERFORM WORK\n    END-PERFORM.\n    STOP RUN.\nWORK.\n    EXIT.", data=DATA
    )
    assert not next(e for e in once.edges if e.edge_type.value == "PERFORM").is_loop


def test_cics_ends_are_exits():
    report = flow("MAIN.\n    IF X = 1\n        EXEC CICS RETURN END-EXEC\n    END-IF.\n    GOBACK.", data=DATA)
    (main,) = report.nodes
    assert report.exit_points == ["MAIN"] and main.exit_statement_kind == "EXEC CICS RETURN"


@pytest.mark.parametrize(
    "handler, reached",
    [("", False), ("    EXEC CICS HANDLE ABEND LABEL(ATT999) END-EXEC.\n", True)],
    ids=["ends the task", "goes to the HANDLE ABEND label"],
)
def test_exec_cics_abend_never_returns(handler, reached):
    program = parse(
        f"MAIN.\n{handler}    EXEC CICS ABEND ABCODE('HBNK') NODUMP END-EXEC.\nATT999.\n    EXEC CICS RETURN END-EXEC.",
        data=DATA,
    )
    report = ProgramFlowAnalyzer().analyze(program)
    assert report.nodes[0].exit_statement_kind == "EXEC CICS ABEND"
    assert edges(report, "FALL_THROUGH") == []
    assert ("ATT999" in report.unreachable_nodes) is not reached
    assert ("ATT999" in [item.name for item in DeadCodeAnalyzer().analyze(program).dead_items]) is not reached


def test_the_procedure_of_an_xml_parse_runs():
    program = parse(
        "MAIN.\n    XML PARSE WS-DOC PROCESSING PROCEDURE Q THRU Q-EXIT.\n    GOBACK.\n"
        "Q.\n    DISPLAY XML-TEXT.\nQ-EXIT.\n    EXIT.",
        data="01 WS-DOC PIC X(80).",
    )
    report = ProgramFlowAnalyzer().analyze(program)
    (perform,) = [e for e in report.edges if e.edge_type.value == "PERFORM"]
    assert (perform.source, perform.target, perform.thru_target, perform.is_loop) == ("MAIN", "Q", "Q-EXIT", True)
    assert report.unreachable_nodes == [] and DeadCodeAnalyzer().analyze(program).dead_items == []


def test_the_edges_from_the_values_of_dynamic_calls_are_bounded():
    """Each of n CALLs on one name can reach all n programs: past a bound, a CALL has one edge, to its data
    name, as when its values are unknown, and past a bound of their own both charts draw one line for each
    program a procedure calls and each type of CALL."""
    n = 120
    program = parse(
        " ".join(f"MOVE 'P{i:03d}' TO PGM CALL PGM" for i in range(n)) + " GOBACK. OTHER-PARA. CALL 'P001'.",
        data="01 PGM PIC X(8).",
    )
    DynamicCallAnalyzer().analyze(program)
    with pytest.warns(RuntimeWarning, match="dynamic CALLs"):
        report = ProgramFlowAnalyzer().analyze(program)
    dynamic = edges(report, "CALL_DYNAMIC")
    assert n < len(dynamic) < n * n and len(report.external_calls) == len(dynamic) + 1
    by_call = {}
    for edge in report.edges:
        if edge.edge_type.value == "CALL_DYNAMIC":
            by_call.setdefault((edge.location.line, edge.location.column), set()).add(edge.target)
    # Every CALL has its edges: all its programs, or else its data name alone.
    assert len(by_call) == n
    assert all(len(targets) == n or targets == {"PGM"} for targets in by_call.values())
    assert {"PGM"} in by_call.values()

    for generator, arrow in [(MermaidFlowchartGenerator(), "-->"), (DotFlowchartGenerator(), "->")]:
        chart = generator.generate(report)
        drawn = [line.split() for line in chart.splitlines() if "EXT_" in line and arrow in line]
        pairs = [(words[0], next(word.strip('";') for word in words if "EXT_" in word)) for words in drawn]
        # Every program and PGM from MAIN, and P001 from OTHER-PARA by a CALL of its own.
        assert len(set(pairs)) == n + 2 and len(pairs) < 2 * len(dynamic)
        assert ("OTHER_PARA", "EXT_P001") in pairs


def test_the_members_of_perform_ranges_are_bounded():
    """A chain of ranges that each run to the last paragraph: past a bound, an edge keeps its two ends and
    lists no members, and what is reachable is the same."""
    n = 1_500
    chain = " ".join(f"P{i}. PERFORM P{i + 1} THRU P{n}." for i in range(1, n))
    program = parse(f"MAIN-PARA. PERFORM P1 THRU P{n}. STOP RUN. {chain} P{n}. EXIT. SPARE. EXIT.")
    with pytest.warns(RuntimeWarning, match="PERFORM ranges"):
        report = ProgramFlowAnalyzer().analyze(program)
    ranges = [edge for edge in report.edges if edge.thru_target]
    assert len(ranges) == n and all(edge.thru_target == f"P{n}" for edge in ranges)
    listed = [len(edge.range_members) for edge in ranges]
    complete = listed.index(0)
    assert 0 < complete < n and listed == [n - i for i in range(complete)] + [0] * (n - complete)
    assert report.unreachable_nodes == ["SPARE"]


def test_the_maps_of_a_node_are_made_once_and_kept():
    report = flow(
        "MAIN. IF X = 1 MOVE 1 TO Y END-IF. EVALUATE X WHEN 1 MOVE 2 TO Y END-EVALUATE. MOVE 3 TO Y. STOP RUN.".replace(
            ". ", ".\n"
        ),
        data=DATA,
    )
    node = report.nodes[0]
    assert node.statement_types is node.statement_types and node.decisions is node.decisions
    assert list(node.statement_types.items()) == [("IF", 1), ("MOVE", 3), ("EVALUATE", 1), ("STOP", 1)]
    assert [d["type"] for d in node.decisions] == ["IF", "EVALUATE"]
    copied = pickle.loads(pickle.dumps(node))
    assert copied == node and copied.to_dict() == node.to_dict()
    node.statement_types["MOVE"] = 9
    node.decisions.pop()
    assert node.to_dict()["statement_types"]["MOVE"] == 9 and len(node.to_dict()["decisions"]) == 1
    assert copied != node
    node.decisions = [{"type": "SEARCH"}]
    assert node.decisions == [{"type": "SEARCH"}]
    with pytest.raises(TypeError):
        node.statement_types = [("MOVE", 1)]

import itertools
import shutil
import subprocess

import pytest
from fernwick.analysis.program_flow import BranchArm, BranchNode, FlowEdge, FlowEdgeType, FlowNode, ProgramFlowReport
from fernwick.generators import flowchart
from fernwick.generators.flowchart import DotFlowchartGenerator, FlowchartOptions, MermaidFlowchartGenerator
from fernwick.models.node_core import SourceLocation

AT = SourceLocation(1, 8)


def node(name, count=0, kind="PARAGRAPH", *, exit_kind=None, exit_line=None, entry=False, exit=False):
    return FlowNode(
        name=name,
        procedure_type=kind,
        location=AT,
        statement_count=count,
        exit_statement_kind=exit_kind,
        exit_statement_location=SourceLocation(exit_line, 8) if exit_line else None,
        is_entry_point=entry,
        is_exit_point=exit,
    )


def edge(source, target, kind, condition=None, *, loop=False, thru=None, members=()):
    made = FlowEdge(source, target, FlowEdgeType[kind], AT, condition, is_loop=loop, thru_target=thru)
    made.range_members.extend(members)
    return made


def arm(arm_id, label, summary, count, targets=()):
    made = BranchArm(arm_id, label.replace(" ", "_"), label, count, summary)
    made.nested_call_targets.extend(targets)
    return made


def if_node(node_id, condition, *arms):
    return BranchNode(node_id, "IF", node_id.split("__")[0], AT, condition, list(arms))


def report(nodes=(), edges=(), branches=(), calls=(), unreachable=(), cycles=(), name="SAMPLE"):
    return ProgramFlowReport(
        program_name=name,
        nodes=list(nodes),
        edges=list(edges),
        branch_nodes=list(branches),
        external_calls=list(calls),
        unreachable_nodes=list(unreachable),
        cycle_details=list(cycles),
    )


def mermaid(flow, **options):
    return MermaidFlowchartGenerator().generate(flow, FlowchartOptions(**options)).split("\n")


def dot(flow, **options):
    return DotFlowchartGenerator().generate(flow, FlowchartOptions(**options)).split("\n")


@pytest.fixture
def sample():
    """The report of the Mermaid walk-through."""
    return report(
        nodes=[
            node("MAIN-PARA", 3, exit_kind="STOP RUN", exit_line=14, entry=True, exit=True),
            node("CHECK-PARA", 2),
            node("OLD-PARA", 1),
        ],
        unreachable=["OLD-PARA"],
        calls=[{"program": "subpgm"}],
        branches=[
            if_node(
                "CHECK-PARA__IF_1",
                "WS-AMT > 100",
                arm("CHECK-PARA__IF_1__THEN", "THEN", "MOVE 1 TO WS-FLAG", 2),
                arm("CHECK-PARA__IF_1__ELSE", "ELSE", "", 0),
            )
        ],
        edges=[
            edge("MAIN-PARA", "CHECK-PARA", "PERFORM"),
            edge("MAIN-PARA", "SUBPGM", "CALL"),
            edge("MAIN-PARA", "CHECK-PARA", "FALL_THROUGH"),
            edge("CHECK-PARA", "CHECK-PARA__IF_1", "IF_BRANCH"),
            edge("CHECK-PARA__IF_1", "CHECK-PARA__IF_1__THEN", "IF_THEN"),
            edge("CHECK-PARA__IF_1", "CHECK-PARA__IF_1__ELSE", "IF_ELSE"),
            edge("OLD-PARA", "MAIN-PARA", "GOTO"),
        ],
    )


MERMAID_SAMPLE = r"""%% Program: SAMPLE
flowchart TD
    classDef entry fill:#2d6a4f,stroke:#1b4332,color:#fff
    classDef exit fill:#c1121f,stroke:#780000,color:#fff
    classDef unreachable fill:#adb5bd,stroke:#6c757d,color:#333
    classDef external fill:#6a0dad,stroke:#3d007a,color:#fff
    classDef branch fill:#ffd60a,stroke:#e9c46a,color:#333
    classDef arm fill:#caf0f8,stroke:#0096c7,color:#333
    classDef terminal fill:#1b1b1b,stroke:#c1121f,color:#fff
    MAIN_PARA["MAIN-PARA\n(3 stmts)"]
    class MAIN_PARA entry
    CHECK_PARA["CHECK-PARA\n(2 stmts)"]
    OLD_PARA["OLD-PARA\n(1 stmts)"]
    class OLD_PARA unreachable
    MAIN_PARA_EXIT((("STOP RUN @ 14")))
    MAIN_PARA --> MAIN_PARA_EXIT
    class MAIN_PARA_EXIT terminal
    EXT_SUBPGM(["SUBPGM"])
    class EXT_SUBPGM external
    CHECK_PARA__IF_1{"[IF] WS-AMT #gt; 100"}
    class CHECK_PARA__IF_1 branch
    CHECK_PARA__IF_1__THEN["MOVE 1 TO WS-FLAG\n+1 more"]
    class CHECK_PARA__IF_1__THEN arm
    MAIN_PARA --> CHECK_PARA
    MAIN_PARA -->|"CALL"| EXT_SUBPGM
    CHECK_PARA --> CHECK_PARA__IF_1
    CHECK_PARA__IF_1 -->|"THEN"| CHECK_PARA__IF_1__THEN
    OLD_PARA ==>|"GO TO"| MAIN_PARA
    linkStyle 5 stroke:#d6336c,stroke-width:2px,stroke-dasharray:3 3""".splitlines()


def test_mermaid_worked_example(sample):
    assert MermaidFlowchartGenerator().generate(sample) == "\n".join(MERMAID_SAMPLE)


def replaced(lines, changes):
    """The lines with some replaced (a text), dropped (None) or followed by others (a list)."""
    out = []
    for number, line in enumerate(lines, 1):
        change = changes.get(number, line)
        out.extend(change if isinstance(change, list) else [] if change is None else [change])
    return out


@pytest.mark.parametrize(
    ("options", "changes"),
    [
        (
            {"show_fall_through": True},
            {
                25: [MERMAID_SAMPLE[24], "    MAIN_PARA -.-> CHECK_PARA"],
                29: "    linkStyle 6 stroke:#d6336c,stroke-width:2px,stroke-dasharray:3 3",
            },
        ),
        ({"show_unreachable": False}, {13: None, 14: None}),
        (
            {"show_external_calls": False},
            {18: None, 19: None, 25: None, 29: "    linkStyle 4 stroke:#d6336c,stroke-width:2px,stroke-dasharray:3 3"},
        ),
        (
            {"show_statement_counts": False},
            {10: '    MAIN_PARA["MAIN-PARA"]', 12: '    CHECK_PARA["CHECK-PARA"]', 13: '    OLD_PARA["OLD-PARA"]'},
        ),
        (
            {"show_edge_labels": False},
            {
                25: "    MAIN_PARA --> EXT_SUBPGM",
                27: "    CHECK_PARA__IF_1 --> CHECK_PARA__IF_1__THEN",
                28: "    OLD_PARA ==> MAIN_PARA",
            },
        ),
    ],
)
def test_mermaid_options(sample, options, changes):
    assert mermaid(sample, **options) == replaced(MERMAID_SAMPLE, changes)


@pytest.fixture
def payroll():
    """The report of the DOT walk-through."""
    return report(
        name="PAYROLL",
        nodes=[
            node("MAIN-PARA", 3, exit_kind="STOP RUN", exit_line=12, entry=True),
            node("CALC-PARA", 2),
            node("OLD-PARA"),
        ],
        unreachable=["OLD-PARA"],
        calls=[{"program": "subprg"}],
        branches=[
            if_node(
                "MAIN-PARA__IF_1",
                "WS-X > 0",
                arm("MAIN-PARA__IF_1__THEN", "THEN", "PERFORM CALC-PARA", 1),
                arm("MAIN-PARA__IF_1__ELSE", "ELSE", "", 0),
            )
        ],
        edges=[
            edge("MAIN-PARA", "MAIN-PARA__IF_1", "IF_BRANCH"),
            edge("MAIN-PARA__IF_1", "MAIN-PARA__IF_1__THEN", "IF_THEN"),
            edge("MAIN-PARA__IF_1", "MAIN-PARA__IF_1__ELSE", "IF_ELSE"),
            edge("MAIN-PARA", "CALC-PARA", "PERFORM", 'WS-EOF = "Y"'),
            edge("MAIN-PARA", "SUBPRG", "CALL"),
            edge("CALC-PARA", "OLD-PARA", "FALL_THROUGH"),
            edge("OLD-PARA", "CALC-PARA", "GOTO"),
        ],
    )


DOT_PAYROLL = r"""digraph "PAYROLL" {
    rankdir=TB;
    node [fontname="Courier New", fontsize=10, style=filled];
    edge [fontname="Courier New", fontsize=9];

    MAIN_PARA [label="MAIN-PARA\n(3 stmts)", shape=box, fillcolor="#2d6a4f", fontcolor="white"];
    CALC_PARA [label="CALC-PARA\n(2 stmts)", shape=box, fillcolor="#e9ecef", fontcolor="#212529"];
    OLD_PARA [label="OLD-PARA", shape=box, fillcolor="#adb5bd", fontcolor="#333333"];
    MAIN_PARA_EXIT [label="STOP RUN @ 12", shape=doublecircle, fillcolor="#1b1b1b", fontcolor="#c1121f"];
    MAIN_PARA -> MAIN_PARA_EXIT;
    EXT_SUBPRG [label="SUBPRG", shape=ellipse, fillcolor="#6a0dad", fontcolor="white"];
    MAIN_PARA__IF_1 [label="[IF] WS-X > 0", shape=diamond, fillcolor="#ffd60a", fontcolor="#333333"];
    MAIN_PARA__IF_1__THEN [label="PERFORM CALC-PARA", shape=box, fillcolor="#caf0f8", fontcolor="#333333"];

    MAIN_PARA -> MAIN_PARA__IF_1;
    MAIN_PARA__IF_1 -> MAIN_PARA__IF_1__THEN [label="THEN"];
    MAIN_PARA -> CALC_PARA [label="PERFORM UNTIL WS-EOF = \"Y\""];
    MAIN_PARA -> EXT_SUBPRG [label="CALL"];
    OLD_PARA -> CALC_PARA [penwidth="2", label="GO TO", color="#d6336c", style="dashed"];
}""".splitlines()


def test_dot_worked_example(payroll):
    assert DotFlowchartGenerator().generate(payroll) == "\n".join(DOT_PAYROLL)


@pytest.mark.parametrize(
    ("options", "changes"),
    [
        ({"show_unreachable": False}, {8: None}),
        (
            {"show_edge_labels": False},
            {
                16: "    MAIN_PARA__IF_1 -> MAIN_PARA__IF_1__THEN;",
                17: "    MAIN_PARA -> CALC_PARA;",
                18: "    MAIN_PARA -> EXT_SUBPRG;",
                19: '    OLD_PARA -> CALC_PARA [penwidth="2", color="#d6336c", style="dashed"];',
            },
        ),
        (
            {"show_statement_counts": False},
            {
                6: DOT_PAYROLL[5].replace(r"MAIN-PARA\n(3 stmts)", "MAIN-PARA"),
                7: DOT_PAYROLL[6].replace(r"CALC-PARA\n(2 stmts)", "CALC-PARA"),
            },
        ),
        # Fall-through edges take no part in ranking, which Graphviz could not finish on long programs.
        (
            {"show_fall_through": True},
            {19: ['    CALC_PARA -> OLD_PARA [style="dashed", constraint="false"];', DOT_PAYROLL[18]]},
        ),
    ],
)
def test_dot_options(payroll, options, changes):
    assert dot(payroll, **options) == replaced(DOT_PAYROLL, changes)


def test_empty_reports():
    empty = report(name=None, branches=[if_node("X__IF_1", "A")], edges=[edge("X", "X__IF_1", "IF_BRANCH")])
    assert mermaid(empty) == ["%% Program: PROGRAM", *MERMAID_SAMPLE[1:9], "    EMPTY[No procedures found]"]
    assert dot(empty) == ['digraph "PROGRAM" {', *DOT_PAYROLL[1:5], '    EMPTY [label="No procedures found"];', "}"]
    # Calls alone are drawn, and without them there is nothing left to draw.
    calls_only = report(calls=[{"program": "X"}], edges=[edge("P", "X", "CALL")])
    assert dot(calls_only, show_external_calls=False) == ['digraph "SAMPLE" {', *DOT_PAYROLL[1:5], "", "}"]
    assert mermaid(calls_only)[-3:] == ['    EXT_X(["X"])', "    class EXT_X external", '    P -->|"CALL"| EXT_X']


def test_shapes_roles_and_terminal_ids():
    flow = report(
        nodes=[
            node("S100", kind="SECTION", entry=True, exit=True),
            node("9000-TERM", 1, exit_kind="GOBACK", exit_line=9, exit=True),
            node("9000-TERM-EXIT", 1),
            node("HALF", exit_kind="GOBACK"),
        ],
        unreachable=["S100", "9000-TERM-EXIT"],
        calls=[{"program": "subpgm"}, {"program": "SUBPGM"}, {"target": "x"}, {}],
    )
    lines = mermaid(flow)
    assert '    S100("S100")' in lines and "    class S100 entry" in lines
    # The terminal keeps clear of the procedure's identifier also where that procedure is hidden.
    hidden = mermaid(flow, show_unreachable=False)
    assert '    N_9000_TERM_FLOWEXIT((("GOBACK @ 9")))' in hidden and not any("9000_TERM_EXIT" in x for x in hidden)
    assert [line for line in lines if line.startswith("    EXT_")] == ['    EXT_SUBPGM(["SUBPGM"])', '    EXT_X(["X"])']
    assert not any("HALF_EXIT" in line for line in lines)
    shown = dot(flow)
    assert '    S100 [label="S100", shape=ellipse, fillcolor="#2d6a4f", fontcolor="white"];' in shown
    assert "    N_9000_TERM -> N_9000_TERM_FLOWEXIT;" in shown
    assert shown.count('    EXT_SUBPGM [label="SUBPGM", shape=ellipse, fillcolor="#6a0dad", fontcolor="white"];') == 1


def test_loops_ranges_and_recursion_styles():
    flow = report(
        nodes=[node("A"), node("B"), node("C")],
        cycles=[{"kind": "PERFORM_RECURSION", "nodes": ["A", "B"]}],
        edges=[
            edge("A", "B", "PERFORM", loop=True),
            edge("B", "A", "PERFORM", 'WS-EOF = "Y"', loop=True),
            edge("A", "C", "PERFORM", thru="C", members=["C", "D", "E"]),
            edge("A", "E", "PERFORM_THRU"),
            edge("B", "A", "ALTER"),
            edge("C", "C", "GOTO", loop=True),
            edge("C", "X", "CALL"),
            FlowEdge("C", "A", "GOTO", AT),
        ],
    )
    recursion, goto = (
        f"    linkStyle {{}} {style}" for style in (flowchart._RECURSION_LINK_STYLE, flowchart._GOTO_LINK_STYLE)
    )
    assert mermaid(flow)[-12:] == [
        '    A -->|"(loop)"| B',
        "    B -->|\"PERFORM UNTIL WS-EOF = 'Y' (loop)\"| A",
        '    A -->|"[THRU 3]"| C',
        '    B ==>|"ALTER"| A',
        '    C ==>|"GO TO (loop)"| C',
        '    C -->|"CALL"| EXT_X',
        '    C ==>|"GO TO"| A',
        recursion.format(0),
        recursion.format(1),
        goto.format(3),
        goto.format(4),
        goto.format(6),
    ]
    assert mermaid(flow, show_edge_labels=False)[-12:-9] == [
        '    A -->|"(loop)"| B',
        '    B -->|"(loop)"| A',
        '    A -->|"[THRU 3]"| C',
    ]
    assert dot(flow)[-8:] == [
        '    A -> B [color="#e0a800", label="(loop)", style="dashed"];',
        '    B -> A [color="#e0a800", label="PERFORM UNTIL WS-EOF = \\"Y\\" (loop)", style="dashed"];',
        '    A -> C [label="[THRU 3]"];',
        '    B -> A [penwidth="2", label="ALTER", color="#d6336c", style="dashed"];',
        '    C -> C [penwidth="2", color="#d6336c", label="GO TO (loop)", style="dashed"];',
        '    C -> EXT_X [label="CALL"];',
        '    C -> A [penwidth="2", label="GO TO", color="#d6336c", style="dashed"];',
        "}",
    ]
    outside = report(nodes=[node("A"), node("B")], edges=[edge("A", "B", "PERFORM", loop=True)])
    assert dot(outside)[-2] == '    A -> B [color="darkorange", label="(loop)"];'
    assert dot(outside, show_edge_labels=False)[-2] == dot(outside)[-2]


@pytest.mark.parametrize(
    ("name", "expected"),
    [
        ("9000-TERM", "N_9000_TERM"),
        ("MAIN PARA.", "MAIN_PARA_"),
        ("", "N_UNKNOWN"),
        ("--", "__"),
        ("É1", "_1"),
        ("A_1", "A_1"),
    ],
)
def test_sanitize_id(name, expected):
    assert flowchart._sanitize_id(name) == expected


@pytest.mark.parametrize(
    ("taken", "expected"),
    [
        (set(), "N_9000_TERM_EXIT"),
        ({"N_9000_TERM_EXIT"}, "N_9000_TERM_FLOWEXIT"),
        ({"N_9000_TERM_EXIT", "N_9000_TERM_FLOWEXIT", "N_9000_TERM_FLOWEXIT_2"}, "N_9000_TERM_FLOWEXIT_3"),
    ],
)
def test_unique_exit_id(taken, expected):
    assert flowchart._unique_exit_id("N_9000_TERM", taken) == expected


def test_recursion_pairs():
    cycles = [
        {"kind": "PERFORM_RECURSION", "nodes": ["A", "B", "C"]},
        {"kind": "PERFORM_RECURSION", "nodes": ["C", "A"]},
        {"kind": "PERFORM_RECURSION", "nodes": ["S"]},
        {"kind": "PERFORM_RECURSION", "nodes": []},
        {"kind": "PERFORM_RECURSION"},
        {"kind": "GOTO_LOOP", "nodes": ["X", "Y"]},
    ]
    assert flowchart._recursion_pairs(report(cycles=cycles)) == {
        ("A", "B"),
        ("B", "C"),
        ("C", "A"),
        ("A", "C"),
        ("S", "S"),
    }


@pytest.mark.parametrize(
    ("call", "expected"),
    [({"program": "subprog"}, "SUBPROG"), ({"program": "", "target": "x"}, "X"), ({}, "")],
)
def test_external_call_target(call, expected):
    assert flowchart._external_call_target(call) == expected


@pytest.mark.parametrize(
    ("text", "expected"),
    [
        ('A > "B"', "A #gt; 'B'"),
        ("A<B & #1", "A#lt;B & #1"),
        ("plain # & text", "plain # & text"),
        ("ONE\nTWO\r\nTHREE\rFOUR", "ONE TWO THREE FOUR"),
        ("`BOLD` and `this`", "#96;BOLD` and `this`"),
        ("X %%{init: {}}%%", "X #37;#37;{init: {}}%%"),
        # Mermaid takes a line with "direction" and a direction in it for a statement.
        ("IF MODE = 'direction LR'", "IF MODE = '#100;irection LR'"),
        ("DIRECTION\tTD or direction X", "#68;IRECTION\tTD or direction X"),
        ("A\u2028%% B\u2029", "A#8232;%% B#8233;"),
    ],
)
def test_escape_mermaid_label(text, expected):
    assert flowchart._escape_mermaid_label(text) == expected


def test_small_helpers():
    assert flowchart._arm_summary_label(arm("X", "ELSE", "", 0)) == "ELSE"
    assert flowchart._arm_summary_label(arm("X", "THEN", "MOVE A TO B", 1)) == "MOVE A TO B"
    assert flowchart._is_empty_if_arm("IF", arm("X", "ELSE", "", 0))
    assert not flowchart._is_empty_if_arm("IF", arm("X", "ELSE", "", 0, ["P"]))
    assert not flowchart._is_empty_if_arm("EVALUATE", arm("X", "WHEN 1", "", 0))
    assert not flowchart._is_empty_if_arm("IF", arm("X", "THEN", "MOVE A TO B", 1))
    assert [flowchart._short_edge_label(t) for t in ("FALL_THROUGH", "IF_BRANCH", "PERFORM_RECURSION")] == [
        "fall-through",
        "IF",
        "PERFORM_RECURSION",
    ]
    assert {flowchart._short_edge_label(t.value) for t in FlowEdgeType} >= {"GO TO ... DEPENDING", "WHEN OTHER"}
    assert FlowchartOptions() == FlowchartOptions(True, True, False, True, True)
    assert FlowchartOptions(show_fall_through=True) != FlowchartOptions()
    assert DotFlowchartGenerator._dot_str('say "a\\b"') == '"say \\"a\\\\b\\""'


def test_arm_boxes():
    branch = BranchNode("P__EVAL_1", "EVALUATE", "P", AT, "X")
    branch.arms.extend(
        [arm("P__EVAL_1__WHEN_1", "WHEN 1", "MOVE 1 TO Y", 4), arm("P__EVAL_1__WHEN_2", "WHEN 2", "", 4)]
    )
    branch.arms.append(arm("P__EVAL_1__WHEN_3", "WHEN 3", "", 0))
    lines = mermaid(report(nodes=[node("P")], branches=[branch]))
    assert lines[-6::2] == [
        '    P__EVAL_1__WHEN_1["MOVE 1 TO Y\\n+3 more"]',
        '    P__EVAL_1__WHEN_2["WHEN 2"]',
        '    P__EVAL_1__WHEN_3["WHEN 3"]',
    ]
    shown = dot(report(nodes=[node("P")], branches=[branch]))
    assert shown[-5].startswith('    P__EVAL_1__WHEN_1 [label="MOVE 1 TO Y (+3 more)", shape=box')
    # An IF arm with nothing in it but a transfer is drawn, and so is the edge into it.
    target_only = if_node("P__IF_1", "X", arm("P__IF_1__THEN", "THEN", "", 0, ["Q"]))
    lines = mermaid(
        report(nodes=[node("P")], branches=[target_only], edges=[edge("P__IF_1", "P__IF_1__THEN", "IF_THEN", "X > 1")])
    )
    assert lines[-3:] == [
        '    P__IF_1__THEN["THEN"]',
        "    class P__IF_1__THEN arm",
        '    P__IF_1 -->|"X #gt; 1"| P__IF_1__THEN',
    ]


AWKWARD = [
    "NODE",
    "edge",
    "Graph",
    "DIGRAPH",
    "subgraph",
    "strict",
    'SAY "HI"',
    "LINE\nBREAK",
    "`TICK",
    "%%{init}%%",
    "NUL\x00BELL\x07",
    "end",
    "classDef",
]


@pytest.fixture
def awkward():
    """Names that the source can hold and that diagram languages treat as their own."""
    names = AWKWARD
    return report(
        name='PROG "1"\n%%{init: {}}%%',
        nodes=[node(name, 1, exit_kind="GOBACK", exit_line=3) for name in names],
        calls=[{"program": 'SUB"PGM'}, {"program": "SUB\nPGM"}],
        edges=[edge(a, b, "GOTO") for a, b in itertools.pairwise(names)] + [edge("NODE", 'SUB"PGM', "CALL")],
        branches=[if_node("NODE__IF_1", '`X` = "%%{"', arm("NODE__IF_1__THEN", "THEN", "`MOVE`\nX", 1))],
    )


def test_dot_keywords_are_quoted(awkward):
    lines = dot(awkward)
    assert '    "NODE" [label="NODE\\n(1 stmts)", shape=box, fillcolor="#e9ecef", fontcolor="#212529"];' in lines
    assert '    "NODE" -> "edge" [penwidth="2", label="GO TO", color="#d6336c", style="dashed"];' in lines
    assert '    "strict" -> SAY__HI_ [penwidth="2", label="GO TO", color="#d6336c", style="dashed"];' in lines
    assert "    NODE_EXIT -> NODE_EXIT;" not in lines and '    "NODE" -> NODE_EXIT;' in lines


def test_mermaid_escapes_every_label(awkward):
    text = MermaidFlowchartGenerator().generate(awkward)
    assert text.split("\n")[0] == "%% Program: PROG '1' #37;#37;{init: {}}%%"
    assert "%%{" not in text and '""' not in text
    # Each line is one statement, and each label holds no quote of its own.
    assert all(line.count('"') in (0, 2) for line in text.split("\n"))
    assert '    EXT_SUB_PGM(["SUB\'PGM"])' in text.split("\n")
    assert '    NODE__IF_1__THEN["#96;MOVE` X"]' in text.split("\n")
    # Mermaid's own words are no ids, in nodes or in edges.
    assert '    N_end["end\\n(1 stmts)"]' in text.split("\n")
    assert '    N_end ==>|"GO TO"| N_classDef' in text.split("\n")


def test_dot_shows_control_characters():
    lines = dot(report(nodes=[node("P\x00Q\x1f", 1)]))
    assert (
        '    P_Q_ [label="P\\\\x00Q\\\\x1F\\n(1 stmts)", shape=box, fillcolor="#e9ecef", fontcolor="#212529"];' in lines
    )


@pytest.mark.parametrize("draw", [mermaid, dot])
def test_a_lone_surrogate_reaches_the_text(draw):
    lines = draw(report(nodes=[node("P\ud800", 1)], name="\udfff"))
    assert "\udfff" in lines[0] and any("P\ud800" in line for line in lines)


needs_dot = pytest.mark.skipif(shutil.which("dot") is None, reason="Graphviz's dot is not installed")


@needs_dot
@pytest.mark.parametrize("flow", ["payroll", "sample", "awkward"])
def test_dot_text_renders(flow, request):
    text = DotFlowchartGenerator().generate(request.getfixturevalue(flow))
    done = subprocess.run(["dot", "-Tsvg"], input=text, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert "<svg" in done.stdout and "Warning" not in done.stderr


@pytest.mark.parametrize("missing", ["nodes", "edges", "program_name", "cycle_details"])
@pytest.mark.parametrize("generator", [MermaidFlowchartGenerator, DotFlowchartGenerator])
def test_missing_report_attribute(sample, generator, missing):
    class Partial:
        pass

    partial = Partial()
    for name in (
        "program_name",
        "nodes",
        "edges",
        "branch_nodes",
        "external_calls",
        "unreachable_nodes",
        "cycle_details",
    ):
        if name != missing:
            setattr(partial, name, getattr(sample, name))
    # Without nodes it is no report at all, and is refused where it is passed.
    with pytest.raises(TypeError if missing == "nodes" else AttributeError):
        generator().generate(partial)


def test_plain_text_edge_types_and_hand_made_parts(sample):
    """Any object with the attributes will do, and an edge type may be its bare value."""

    class Part:
        def __init__(self, **values):
            vars(self).update(values)

    plain = report(
        nodes=sample.nodes,
        branches=sample.branch_nodes,
        calls=sample.external_calls,
        unreachable=sample.unreachable_nodes,
        edges=[FlowEdge(e.source, e.target, e.edge_type.value, AT) for e in sample.edges],
    )
    assert MermaidFlowchartGenerator().generate(plain) == "\n".join(MERMAID_SAMPLE)
    loose = Part(
        program_name="SAMPLE",
        nodes=[
            Part(
                **{
                    name: getattr(n, name)
                    for name in (
                        "name",
                        "procedure_type",
                        "statement_count",
                        "is_entry_point",
                        "is_exit_point",
                        "exit_statement_kind",
                        "exit_statement_location",
                    )
                }
            )
            for n in sample.nodes
        ],
        edges=sample.edges,
        branch_nodes=sample.branch_nodes,
        external_calls=sample.external_calls,
        unreachable_nodes=sample.unreachable_nodes,
        cycle_details=[],
    )
    assert MermaidFlowchartGenerator().generate(loose) == "\n".join(MERMAID_SAMPLE)


@pytest.mark.parametrize(
    ("given", "drawn"), [(FlowEdgeType.GOTO, '==>|"GO TO"|'), ("GOTO", '==>|"GO TO"|'), (None, "-->"), (7, "-->")]
)
def test_an_edge_keeps_the_type_it_is_given(given, drawn):
    made = FlowEdge("A", "B", FlowEdgeType.PERFORM, AT)
    assert made.edge_type is FlowEdgeType.PERFORM
    made.edge_type = given
    assert made.edge_type is given or (made.edge_type == given and type(made.edge_type) is type(given))
    # A member and its bare value draw alike; a type that names none is a plain line.
    assert f"    A {drawn} B" in mermaid(report(nodes=[node("A"), node("B")], edges=[made]))


def test_each_call_edge_is_drawn():
    """A static and a dynamic CALL of one program are two lines, and a CALL that the report repeats is drawn
    again, as the report lists it."""
    calls = [{"program": "SUB", "source": "MAIN"}]
    flow = report(
        [node("MAIN", entry=True)],
        [edge("MAIN", "SUB", "CALL"), edge("MAIN", "SUB", "CALL_DYNAMIC"), edge("MAIN", "SUB", "CALL")],
        calls=calls,
    )
    for lines, arrow in [(mermaid(flow), "-->"), (dot(flow), "->")]:
        drawn = [line for line in lines if "EXT_SUB" in line and arrow in line]
        assert len(drawn) == 3 and sum("dynamic" in line for line in drawn) == 1

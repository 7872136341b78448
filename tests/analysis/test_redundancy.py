import json

import pytest
from cobol import parse
from fernwick.analysis import RedundancyAnalyzer
from fernwick.analysis.program_flow import render_condition_text
from fernwick.analysis.redundancy import (
    CloneGroup,
    CloneMember,
    RedundancyReport,
    _Fingerprinter,
    _normalize_text,
    _selector_text,
    _subject_text,
)
from fernwick.models.node_core import SourceLocation
from fernwick.models.program import CobolDivision
from fernwick.models.statements import IfStatement, SearchStatement
from trees import HERE, paragraph, program_of, statement

DATA = """
    01 WS-A PIC X. 01 WS-B PIC X. 01 WS-X PIC X. 01 WS-Y PIC X. 01 WS-EOF PIC X.
    01 WS-N PIC 9. 01 WS-T. 05 WS-E PIC X OCCURS 5 INDEXED BY IX.
"""


def groups(procedure, **options):
    report = RedundancyAnalyzer().analyze(parse(procedure, data=DATA), **options)
    return [(g.clone_type, g.statement_count, [m.name for m in g.members]) for g in report.clone_groups]


def fingerprint(procedure, type2=False):
    fingerprinter = _Fingerprinter(type2=type2)
    program = parse(procedure, data=DATA)
    return fingerprinter.fingerprint_paragraph(program.procedure_division.paragraphs[0]), fingerprinter.leaf_count


# Records and their map


@pytest.mark.parametrize(
    ("dead", "procedures", "ratio", "shown"),
    [(0, 0, 0.0, 0.0), (1, 3, 1 / 3, 0.3333), (2, 3, 2 / 3, 0.6667), (2, 0, 0.0, 0.0), (5, 4, 1.25, 1.25)],
)
def test_ratios(dead, procedures, ratio, shown):
    report = RedundancyReport(dead_items=[CloneMember("P", HERE)] * dead, total_procedures=procedures)
    assert report.dead_ratio == ratio and report.unused_ratio == 0.0
    summary = report.to_dict()["summary"]
    assert summary["dead_ratio"] == shown and isinstance(summary["dead_ratio"], float)
    assert summary["dead_procedure_count"] == dead


def test_report_map():
    empty = RedundancyReport().to_dict()
    assert empty == {
        "program_name": "",
        "dead_code": [],
        "unused_variables": [],
        "clone_groups": [],
        "summary": {
            "total_procedures": 0, "dead_procedure_count": 0, "dead_ratio": 0.0, "total_variables": 0,
            "unused_variable_count": 0, "unused_ratio": 0.0, "clone_group_count": 0, "cloned_statement_count": 0,
        },
    }  # fmt: skip
    members = [CloneMember("A", SourceLocation(3, 8)), CloneMember("B", SourceLocation(9, 8, 4))]
    report = RedundancyReport(
        "P",
        clone_groups=[CloneGroup("TYPE_1", 4, [*members, members[0]]), CloneGroup("TYPE_2", 5, members)],
        unused_items=[CloneMember("X", HERE)],
        total_variables=8,
    )
    assert report.cloned_statement_count == 22
    shown = report.to_dict()
    assert shown["summary"]["clone_group_count"] == 2 and shown["summary"]["unused_ratio"] == 0.125
    assert shown["clone_groups"][1] == {
        "clone_type": "TYPE_2",
        "statement_count": 5,
        "members": [
            {"name": "A", "location": {"line": 3, "column": 8}},
            {"name": "B", "location": {"line": 9, "column": 8, "length": 4}},
        ],
    }
    # Lists are the report's own, given or fresh, and maps are made anew.
    items = []
    assert RedundancyReport(dead_items=items).dead_items is items
    assert RedundancyReport().clone_groups is not RedundancyReport().clone_groups
    assert report.to_dict()["summary"] is not shown["summary"]


# Text normalisation


@pytest.mark.parametrize(
    ("text", "normalized", "names"),
    [
        ("MOVE WS-A TO WS-B", "MOVE ID1 TO ID2", 2),
        ("move ws-a to WS-A", "move ID1 to ID1", 1),
        ("WS-A = 'IT''S' OR \"A 'B\" = WS-B", "ID1 = 'IT''S' OR \"A 'B\" = ID2", 2),
        ("WS-A = 'ABC", "ID1 = 'ID2", 2),
        ("1ST-REC 100 WS-A- WS_A X'41'", "1ID1 100 ID2 ID3_ID4 ID5'41'", 5),
        ("", "", 0),
        (None, None, 0),
    ],
)
def test_normalize_text(text, normalized, names):
    placeholders = {}
    assert _normalize_text(text, False, placeholders) is text and placeholders == {}
    assert _normalize_text(text, True, placeholders) == normalized
    assert len(placeholders) == names


def test_placeholders_go_on_across_texts_of_one_map():
    placeholders = {}
    assert _normalize_text("MOVE WS-A TO WS-B", True, placeholders) == "MOVE ID1 TO ID2"
    assert _normalize_text("MOVE WS-X TO WS-A", True, placeholders) == "MOVE ID3 TO ID1"
    assert placeholders == {"WS-A": "ID1", "WS-B": "ID2", "WS-X": "ID3"}
    with pytest.raises(TypeError):
        _normalize_text(5, True, {})
    assert _normalize_text(5, False, {}) == 5


@pytest.mark.parametrize(
    ("selector", "text"),
    [
        ({"type": "Range", "start": "1", "end": "10"}, "RANGE:1..10"),
        ({"type": "Range", "start": 1}, "RANGE:1.."),
        ({"type": "Condition", "operator": "AND", "text": "WS-A = 1 AND WS-B = 2"}, "COND:WS-A = 1 AND WS-B = 2"),
        ({"type": "Condition"}, "COND:"),
        ({"type": "Literal", "value": "1"}, "Literal:1"),
        ({"type": "Identifier", "value": None}, "Identifier:None"),
        ({"type": "Any"}, "Any:"),
        ({"value": "X"}, ":X"),
        ("WS-A", "WS-A"),
        (7, "7"),
    ],
)
def test_selector_text(selector, text):
    assert _selector_text(selector) == text


def test_subject_text():
    program = parse("EVALUATE WS-A ALSO WS-N + 1 WHEN 'X' ALSO 1 CONTINUE END-EVALUATE.", data=DATA)
    evaluate = program.procedure_division.paragraphs[0].statements[0]
    text, expression = evaluate.subjects
    assert _subject_text(text) is text and _subject_text(None) == "None"
    assert _subject_text(expression) == render_condition_text(expression) == "WS-N + 1"


# Fingerprints


def test_fingerprint_shapes_and_leaf_counts():
    assert _Fingerprinter(type2=False).fingerprint_paragraph(paragraph("EMPTY")) == ()
    empty_if = IfStatement(HERE)
    fingerprinter = _Fingerprinter(type2=False)
    assert fingerprinter.fingerprint_paragraph(paragraph("P", empty_if)) == (("IF", "", (), ()),)
    assert fingerprinter.leaf_count == 0

    shape, leaves = fingerprint("IF WS-A = 'Y' MOVE WS-A TO WS-B DISPLAY WS-B ELSE CONTINUE END-IF. STOP RUN.")
    assert leaves == 4
    assert shape[0] == (
        "IF", "WS-A = 'Y'", (("MOVE", ("WS-A", "WS-B")), ("DISPLAY", ("WS-B",))), (("CONTINUE", ()),)
    )  # fmt: skip
    # The bodies of a statement's own clauses count, each under its name.
    shape, leaves = fingerprint("ADD 1 TO WS-N ON SIZE ERROR DISPLAY 'E' MOVE 0 TO WS-N END-ADD.")
    body = (("DISPLAY", ("'E'",)), ("MOVE", ("0", "WS-N")))
    assert leaves == 3 and shape == (("ADD", ("1", "WS-N"), (("on_size_error", body),)),)
    shape, leaves = fingerprint("PERFORM MAIN.")
    assert leaves == 1 and shape == (("PERFORM", ("MAIN",)),)


def test_evaluate_and_search_fingerprints():
    (without,), _ = fingerprint("EVALUATE WS-A WHEN 'X' THRU 'Z' CONTINUE END-EVALUATE.")
    (with_other,), leaves = fingerprint("EVALUATE WS-A WHEN 'X' THRU 'Z' CONTINUE WHEN OTHER CONTINUE END-EVALUATE.")
    assert without == ("EVALUATE", ("WS-A",), ((("RANGE:'X'..'Z'",), (("CONTINUE", ()),)),), None)
    assert with_other[3] == (("CONTINUE", ()),) and leaves == 2

    (search,), leaves = fingerprint("SEARCH WS-E AT END DISPLAY 'N' WHEN WS-E(IX) = 'A' CONTINUE END-SEARCH.")
    assert search[0] == "SEARCH" and search[2] == (("DISPLAY", ("'N'",)),) and leaves == 2
    # No AT END and an empty one look alike.
    bare, emptied = SearchStatement(HERE), SearchStatement(HERE)
    bare.add_when_clause("WS-A = 1", [statement("CONTINUE")])
    emptied.add_when_clause("WS-A = 1", [statement("CONTINUE")])
    emptied.set_at_end_clause([])
    prints = [_Fingerprinter(type2=False).fingerprint_paragraph(paragraph("P", s)) for s in (bare, emptied)]
    assert prints[0] == prints[1] == (("SEARCH", (("WS-A = 1", (("CONTINUE", ()),)),), ()),)


def test_inline_perform_fingerprints():
    varying, _ = fingerprint("PERFORM VARYING WS-N FROM 1 BY 1 UNTIL WS-EOF = 'Y' MOVE WS-A TO WS-B END-PERFORM.")
    other_variable, _ = fingerprint("PERFORM VARYING IX FROM 2 BY 3 UNTIL WS-EOF = 'Y' MOVE WS-A TO WS-B END-PERFORM.")
    assert varying == other_variable
    assert varying[0][:3] == ("PERFORM_INLINE", "VARYING", "WS-EOF = 'Y'")
    # The body's names come before the UNTIL's in the numbering.
    (until,), leaves = fingerprint("PERFORM UNTIL WS-EOF = 'Y' MOVE WS-A TO WS-B END-PERFORM.", type2=True)
    assert until == ("PERFORM_INLINE", "UNTIL", "ID3 = 'Y'", (("MOVE", ("ID1", "ID2")),)) and leaves == 1
    times, _ = fingerprint("PERFORM 3 TIMES DISPLAY WS-A END-PERFORM.")
    assert times == fingerprint("PERFORM WS-N TIMES DISPLAY WS-A END-PERFORM.")[0]


@pytest.mark.parametrize(
    ("first", "second", "as_written", "by_place"),
    [
        ("MOVE WS-A TO WS-B", "MOVE WS-X TO WS-Y", False, True),
        ("MOVE WS-A TO WS-B", "MOVE WS-X TO WS-X", False, False),
        ("MOVE WS-A TO WS-B", "move ws-a to Ws-B", False, True),
        ("IF WS-A = WS-B CONTINUE", "IF WS-B = WS-A CONTINUE", False, True),
        ("MOVE 'A' TO WS-A", "MOVE 'a' TO WS-X", False, False),
        ("DISPLAY WS-A", "DISPLAY WS-A", True, True),
    ],
)
def test_fingerprints_compared(first, second, as_written, by_place):
    for type2, equal in ((False, as_written), (True, by_place)):
        assert (fingerprint(first + ".", type2)[0] == fingerprint(second + ".", type2)[0]) == equal


def test_nesting_too_deep_raises_recursion_error():
    top = bottom = IfStatement(HERE)
    for _ in range(50_000):
        bottom.add_then_statement(bottom := IfStatement(HERE))
    with pytest.raises(RecursionError):
        _Fingerprinter(type2=False).fingerprint_paragraph(paragraph("P", top))
    with pytest.raises(RecursionError):
        RedundancyAnalyzer().analyze(program_of(top))


# Clone groups

THREE = "MOVE {a} TO {b} DISPLAY {a} ADD 1 TO WS-N."


@pytest.mark.parametrize(
    ("procedure", "options", "expected"),
    [
        (f"P-A. {THREE.format(a='WS-A', b='WS-B')} p-b. {THREE.format(a='WS-A', b='WS-B')}", {},
         [("TYPE_1", 3, ["P-A", "P-B"])]),
        (f"P-A. {THREE.format(a='WS-A', b='WS-B')} P-B. {THREE.format(a='WS-A', b='WS-B')}",
         {"min_clone_statements": 4}, []),
        (f"P-A. {THREE.format(a='WS-A', b='WS-B')} P-B. {THREE.format(a='WS-X', b='WS-Y')}", {},
         [("TYPE_2", 3, ["P-A", "P-B"])]),
        (f"A. {THREE.format(a='WS-A', b='WS-B')} B. {THREE.format(a='WS-A', b='WS-B')} "
         f"C. {THREE.format(a='WS-X', b='WS-Y')}", {}, [("TYPE_1", 3, ["A", "B"])]),
        # Larger groups first, then by the first member's name; the second pass after the first.
        (f"Z1. {THREE.format(a='WS-X', b='WS-Y')} B-PARA. DISPLAY WS-A. A-PARA. DISPLAY WS-B. "
         f"B-TWO. DISPLAY WS-A. A-TWO. DISPLAY WS-B. A-THREE. DISPLAY WS-B. Z2. {THREE.format(a='WS-B', b='WS-A')}",
         {"min_clone_statements": 0},
         [("TYPE_1", 1, ["A-PARA", "A-TWO", "A-THREE"]), ("TYPE_1", 1, ["B-PARA", "B-TWO"]),
          ("TYPE_2", 3, ["Z1", "Z2"])]),
        ("P-A. EXIT. P-B. EXIT.", {}, []),
        ("P-A. EXIT. P-B. EXIT.", {"min_clone_statements": 1}, [("TYPE_1", 1, ["P-A", "P-B"])]),
        # Two lookups whose handlers differ are not alike; with the same handlers they are.
        ("LOOKUP-1. ADD 1 TO WS-N ON SIZE ERROR DISPLAY WS-A END-ADD. MOVE WS-A TO WS-B. DISPLAY WS-B. "
         "LOOKUP-2. ADD 1 TO WS-N ON SIZE ERROR PERFORM LOOKUP-1 NOT ON SIZE ERROR MOVE 0 TO WS-N END-ADD. "
         "MOVE WS-A TO WS-B. DISPLAY WS-B.", {}, []),
        ("LOOKUP-1. ADD 1 TO WS-N ON SIZE ERROR DISPLAY WS-A END-ADD. MOVE WS-A TO WS-B. DISPLAY WS-B. "
         "LOOKUP-2. ADD 1 TO WS-N ON SIZE ERROR DISPLAY WS-X END-ADD. MOVE WS-X TO WS-Y. DISPLAY WS-Y.", {},
         [("TYPE_2", 4, ["LOOKUP-1", "LOOKUP-2"])]),
        # A literal is a literal in every verb: these two say different things.
        ("SHOW-A. STRING 'Account:' WS-A DELIMITED BY SIZE INTO WS-B. DISPLAY WS-B. ADD 1 TO WS-N. "
         "SHOW-C. STRING 'Customer:' WS-A DELIMITED BY SIZE INTO WS-B. DISPLAY WS-B. ADD 1 TO WS-N.", {}, []),
        ("COUNT-A. INSPECT WS-A TALLYING WS-N FOR ALL 'X'. DISPLAY WS-N. ADD 1 TO WS-N. "
         "COUNT-B. INSPECT WS-A TALLYING WS-N FOR ALL WS-B. DISPLAY WS-N. ADD 1 TO WS-N.", {}, []),
    ],
)  # fmt: skip
def test_clone_groups(procedure, options, expected):
    assert groups(procedure, **options) == expected


def test_sections_come_first_and_a_taken_name_is_taken_everywhere():
    procedure = f"""
        LOOSE. {THREE.format(a="WS-A", b="WS-B")}
        S1 SECTION.
        TWIN. {THREE.format(a="WS-A", b="WS-B")}
        S2 SECTION.
        TWIN. {THREE.format(a="WS-X", b="WS-Y")}
        OTHER-ONE. {THREE.format(a="WS-B", b="WS-A")}
    """
    # The TWIN of S2 has no copy as written, but its name is taken by the one in S1.
    assert groups(procedure) == [("TYPE_1", 3, ["TWIN", "LOOSE"])]
    program = parse(procedure, data=DATA)
    names = [p.paragraph_name for p in RedundancyAnalyzer()._collect_paragraphs(program.procedure_division)]
    assert names == ["TWIN", "TWIN", "OTHER-ONE", "LOOSE"]


def test_whole_report():
    program = parse(
        f"MAIN. PERFORM P-A. PERFORM P-B. STOP RUN. P-A. {THREE.format(a='WS-A', b='WS-B')} "
        f"P-B. {THREE.format(a='WS-A', b='WS-B')} NEVER. {THREE.format(a='WS-B', b='WS-A')}",
        data=DATA,
    )
    shown = json.loads(json.dumps(RedundancyAnalyzer().analyze(program).to_dict()))
    assert shown["program_name"] == "SAMPLE"
    assert [item["name"] for item in shown["dead_code"]] == ["NEVER"]
    assert [item["name"] for item in shown["unused_variables"]] == ["WS-X", "WS-Y", "WS-EOF", "WS-T", "WS-E"]
    # NEVER matches P-A and P-B once names are replaced, but they are taken.
    assert [(g["clone_type"], [m["name"] for m in g["members"]]) for g in shown["clone_groups"]] == [
        ("TYPE_1", ["P-A", "P-B"])
    ]
    assert shown["summary"] == {
        "total_procedures": 4, "dead_procedure_count": 1, "dead_ratio": 0.25, "total_variables": 8,
        "unused_variable_count": 5, "unused_ratio": 0.625, "clone_group_count": 1, "cloned_statement_count": 6,
    }  # fmt: skip

    bare = RedundancyAnalyzer().analyze(parse(data="01 LONE PIC X."))
    assert bare.clone_groups == [] and [item.name for item in bare.unused_items] == ["LONE"]


class Code:
    """An operand that is no text: it equals another of the same code, as only Python can tell."""

    def __init__(self, code):
        self.code = code

    def __eq__(self, other):
        return isinstance(other, Code) and self.code == other.code

    def __hash__(self):
        return hash(self.code)

    def __bool__(self):
        return False


def clone_members(*paragraphs):
    division = CobolDivision("PROCEDURE", HERE)
    for each in paragraphs:
        division.add_paragraph(each)
    found = RedundancyAnalyzer()._find_clone_groups(division, 1)
    return [(g.clone_type, [m.name for m in g.members]) for g in found]


def test_paragraphs_that_hold_other_values_than_texts_are_grouped_as_python_compares_them():
    shaped = [paragraph(name, statement("MOVE", "A", code)) for name, code in (("P", Code(1)), ("Q", Code(1)))]
    assert clone_members(*shaped, paragraph("R", statement("MOVE", "A", Code(2)))) == [("TYPE_1", ["P", "Q"])]
    assert clone_members(paragraph("P", statement("MOVE", "A", 0)), paragraph("Q", statement("MOVE", "B", 0))) == [
        ("TYPE_2", ["P", "Q"])
    ]
    # A value that is true but no text cannot have its names replaced, which matters only in the second pass.
    twins = [paragraph(name, statement("MOVE", "A", 5)) for name in ("P", "Q")]
    assert clone_members(*twins) == [("TYPE_1", ["P", "Q"])]
    with pytest.raises(TypeError, match="got 'int'"):
        clone_members(*twins[:1], paragraph("R", statement("MOVE", "B", 5)))


def test_a_subclass_chooses_the_paragraphs_and_the_grouping():
    class OnlyLoose(RedundancyAnalyzer):
        def _collect_paragraphs(self, proc_division):
            return list(proc_division.paragraphs)

        def _group_by_fingerprint(self, paragraphs, *, type2):
            return [] if type2 else super()._group_by_fingerprint(paragraphs, type2=type2)

    procedure = f"""
        A. {THREE.format(a="WS-A", b="WS-B")} B. {THREE.format(a="WS-X", b="WS-Y")}
        S1 SECTION. C. {THREE.format(a="WS-A", b="WS-B")}
    """
    assert groups(procedure) == [("TYPE_1", 3, ["C", "A"])]
    report = OnlyLoose().analyze(parse(procedure, data=DATA))
    assert report.clone_groups == []

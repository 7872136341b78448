import pytest
from cobol import parse
from fernwick.analysis.constraints import (
    BranchConstraints,
    ConstraintExtractor,
    ConstraintReport,
    FieldConstraint,
    SequenceConstraint,
)
from fernwick.analysis.edge_census import BoundaryRef, EdgeCensusAnalyzer
from fernwick.generators.data.program_layout import ProgramLayoutIndex

# IN-REC comes from a file, so its fields are boundary-fed; WS-COUNT is the program's own.
FILES = """
    FD  IN-FILE.
    01  IN-REC.
        05  A          PIC 9.
        05  B          PIC 9.
        05  C          PIC X.
        05  KIND       PIC X.
            88  IS-NEW     VALUE 'N' 'M'.
            88  IS-OLD     VALUE 'O'.
"""
DATA = """
    01  WS-COUNT       PIC 9.
    01  WS-EOF         PIC X.
    01  TAB.
        05  ROW        PIC X OCCURS 5 INDEXED BY I.
"""


def extract(procedure):
    program = parse(procedure, data=DATA, files=FILES, select="SELECT IN-FILE ASSIGN TO INPUT1.")
    index = ProgramLayoutIndex(program)
    return ConstraintExtractor().extract(program, index, EdgeCensusAnalyzer().analyze(program, index))


def arms(branch):
    return {arm: [(c["field"].rsplit(".", 1)[-1], c["op"], *c["values"], c["negated"]) for c in body]
            for arm, body in branch["arms"].items()}  # fmt: skip


def one_branch(procedure):
    [branch] = extract(f"READ IN-FILE. {procedure}").to_dict()["branches"]
    return branch


def test_records():
    assert ConstraintReport().to_dict() == {"branches": [], "sequence_constraints": [], "unsupported": []}
    first, second = BranchConstraints("P@1:1", "P", 1), BranchConstraints("P@2:1", "P", 2)
    first.unsupported.append("x")
    assert (second.unsupported, second.to_dict()["column"], second.to_dict()["arms"]) == ([], None, {})
    sequence = SequenceConstraint(BoundaryRef("READ", "F", "P", 3), None, "PERFORM-UNTIL@4")
    assert sequence.to_dict() == {
        "boundary": {"category": "READ", "key": "F"},
        "length": None,
        "origin": "PERFORM-UNTIL@4",
    }
    with pytest.raises(AttributeError):
        sequence.origin = "other"


@pytest.mark.parametrize(
    ("condition", "then", "otherwise"),
    [
        ("A > 5", ("A", "gt", "5", False), ("A", "le", "5", False)),
        ("5 < A", ("A", "gt", "5", False), ("A", "le", "5", False)),
        ("C = SPACES", ("C", "figurative", "SPACES", False), ("C", "figurative", "SPACES", True)),
        ("C = 'Y'", ("C", "eq", "Y", False), ("C", "ne", "Y", False)),
        ("C IS NOT NUMERIC", ("C", "class_numeric", "NUMERIC", True), ("C", "class_numeric", "NUMERIC", False)),
        ("A IS POSITIVE", ("A", "gt", "0", False), ("A", "le", "0", False)),
        ("IS-NEW", ("IS-NEW", "in_set", "N", "M", False), ("IS-NEW", "not_in_set", "N", "M", False)),
        ("NOT IS-OLD", ("IS-OLD", "not_in_set", "O", False), ("IS-OLD", "in_set", "O", False)),
    ],
)
def test_if_arms_of_one_test(condition, then, otherwise):
    branch = one_branch(f"IF {condition} CONTINUE END-IF.")
    assert (arms(branch), branch["unsupported"]) == ({"THEN": [then], "ELSE": [otherwise]}, [])


@pytest.mark.parametrize(
    ("condition", "expected"),
    [
        (
            "A = 1 AND B = 2",
            {"THEN": [("A", "eq", "1", False), ("B", "eq", "2", False)],
             "ELSE#1": [("A", "ne", "1", False)], "ELSE#2": [("B", "ne", "2", False)]},
        ),
        (
            "A = 1 OR B = 2",
            {"THEN#1": [("A", "eq", "1", False)], "THEN#2": [("B", "eq", "2", False)],
             "ELSE": [("A", "ne", "1", False), ("B", "ne", "2", False)]},
        ),
    ],
)  # fmt: skip
def test_if_arms_of_alternatives(condition, expected):
    assert arms(one_branch(f"IF {condition} CONTINUE END-IF.")) == expected


def test_what_cannot_be_modelled_is_said():
    branch = one_branch("IF A = 1 AND WS-COUNT = 2 CONTINUE END-IF.")
    line = branch["line"]
    assert arms(branch) == {"ELSE": [("A", "ne", "1", False)]}
    assert branch["unsupported"] == [
        f"IF@{line}: field not boundary-fed: WS-COUNT",
        f"IF@{line}/ELSE: field not boundary-fed: WS-COUNT",
    ]
    assert one_branch("IF A = B CONTINUE END-IF.")["unsupported"][0].endswith(
        ": comparison between two resolved fields not supported in v1: IN-REC.A vs IN-REC.B"
    )
    assert one_branch("IF C < HIGH-VALUES CONTINUE END-IF.")["unsupported"][0].endswith(
        ": unsupported relational comparison against figurative constant"
    )


def test_too_many_alternatives_leave_the_arm_out():
    condition = " AND ".join(f"(A = {i} OR B = {i})" for i in range(13))
    branch = one_branch(f"IF {condition} CONTINUE END-IF.")
    assert "THEN" not in "".join(branch["arms"])
    assert branch["unsupported"] == [f"IF@{branch['line']}: condition has too many alternatives to model"]
    # The negation is an OR of 13 pairs of negated tests: 13 alternatives, each a conjunction of two.
    assert len(branch["arms"]) == 13


def test_evaluate_arms():
    branch = one_branch("""
        EVALUATE A WHEN 1 CONTINUE WHEN 2 THRU 5 CONTINUE WHEN ANY CONTINUE WHEN OTHER CONTINUE END-EVALUATE.
    """)
    assert arms(branch) == {
        "WHEN_1": [("A", "eq", "1", False)],
        "WHEN_2": [("A", "ge", "2", False), ("A", "le", "5", False)],
        "WHEN_3": [],
        "WHEN_OTHER": [],
    }
    true_form = one_branch("EVALUATE TRUE WHEN IS-NEW CONTINUE WHEN A > 1 CONTINUE WHEN A = 1 AND B = 2 CONTINUE"
                           " WHEN OTHER CONTINUE END-EVALUATE.")  # fmt: skip
    assert arms(true_form) == {
        "WHEN_1": [("IS-NEW", "in_set", "N", "M", False)],
        "WHEN_2": [("A", "gt", "1", False)],
        "WHEN_OTHER": [],
    }
    assert true_form["unsupported"][0].endswith(": EVALUATE TRUE selector type 'Condition' not supported in v1")
    assert true_form["unsupported"][1] == "WHEN OTHER: not modeled because a prior WHEN arm was itself unsupported"
    also = one_branch("EVALUATE A ALSO B WHEN 1 ALSO 2 CONTINUE END-EVALUATE.")
    assert (also["arms"], also["unsupported"]) == ({}, ["multi-subject EVALUATE (ALSO) not supported in v1"])


def test_search_arms_and_relation_texts():
    branch = one_branch("SEARCH ROW AT END CONTINUE WHEN A = 3 CONTINUE WHEN C = 'X' AND B = 2 CONTINUE END-SEARCH.")
    assert arms(branch) == {"WHEN_1": [("A", "eq", "3", False)], "AT_END": []}
    # AND joins two conditions, so the text is no one relation.
    [reason] = branch["unsupported"]
    origin = f"SEARCH@{branch['line']}/WHEN#2"
    assert reason == origin + ": SEARCH WHEN condition text not structurally parseable in v1: \"C = 'X' AND B = 2\""


def test_end_of_file_loops_become_sequence_constraints():
    report = extract("""
        READ IN-FILE AT END MOVE 'Y' TO ws-eof END-READ.
        PERFORM UNTIL WS-EOF = 'Y' READ IN-FILE END-READ END-PERFORM.
        PERFORM UNTIL A = 9 READ IN-FILE END-READ END-PERFORM.
        PERFORM UNTIL WS-COUNT = 9 ADD 1 TO WS-COUNT END-PERFORM.
    """).to_dict()
    [sequence] = report["sequence_constraints"]
    assert sequence["boundary"] == {"category": "READ", "key": "IN-FILE"}
    [reason] = report["unsupported"]
    assert reason.endswith("matches no recognized EOF/loop-flag pattern; not modeled as a sequence constraint in v1")


def test_a_subclass_may_replace_an_arm_extractor():
    class Quiet(ConstraintExtractor):
        @staticmethod
        def _extract_if(statement, paragraph_name, index, fed_names, report):
            assert "IN-REC" in fed_names
            report.unsupported.append(f"skipped {paragraph_name}")

    program = parse("READ IN-FILE. IF A = 1 CONTINUE END-IF.", files=FILES, select="SELECT IN-FILE ASSIGN TO X.")
    index = ProgramLayoutIndex(program)
    report = Quiet().extract(program, index, EdgeCensusAnalyzer().analyze(program, index))
    assert (report.branches, report.unsupported) == ([], ["skipped MAIN"])
    assert isinstance(FieldConstraint, type)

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


def test_evaluate_arms_hold_that_no_earlier_when_matched():
    branch = one_branch("""
        EVALUATE A WHEN 1 CONTINUE WHEN 2 THRU 5 CONTINUE WHEN ANY CONTINUE WHEN OTHER CONTINUE END-EVALUATE.
    """)
    assert arms(branch) == {
        "WHEN_1": [("A", "eq", "1", False)],
        "WHEN_2": [("A", "ne", "1", False), ("A", "ge", "2", False), ("A", "le", "5", False)],
        # Outside the range is below it or above it.
        "WHEN_3#1": [("A", "ne", "1", False), ("A", "lt", "2", False)],
        "WHEN_3#2": [("A", "ne", "1", False), ("A", "gt", "5", False)],
    }
    assert branch["unsupported"] == ["WHEN OTHER: never taken, as the WHEN arms before it match every value"]
    true_form = one_branch("EVALUATE TRUE WHEN A > 5 CONTINUE WHEN IS-NEW CONTINUE WHEN OTHER CONTINUE"
                           " END-EVALUATE.")  # fmt: skip
    assert arms(true_form) == {
        "WHEN_1": [("A", "gt", "5", False)],
        "WHEN_2": [("A", "le", "5", False), ("IS-NEW", "in_set", "N", "M", False)],
        "WHEN_OTHER": [("A", "le", "5", False), ("IS-NEW", "not_in_set", "N", "M", False)],
    }
    false_form = one_branch("EVALUATE FALSE WHEN A > 5 CONTINUE END-EVALUATE.")
    assert arms(false_form) == {"WHEN_1": [("A", "le", "5", False)]}
    also = one_branch("EVALUATE A ALSO C WHEN 1 ALSO 'X' CONTINUE WHEN OTHER CONTINUE END-EVALUATE.")
    assert arms(also) == {
        "WHEN_1": [("A", "eq", "1", False), ("C", "eq", "X", False)],
        "WHEN_OTHER#1": [("A", "ne", "1", False)],
        "WHEN_OTHER#2": [("C", "ne", "X", False)],
    }


def test_an_evaluate_arm_after_one_not_modelled_is_left_out():
    branch = one_branch("EVALUATE TRUE WHEN IS-NEW CONTINUE WHEN A = 1 AND B = 2 CONTINUE WHEN A > 1 CONTINUE"
                        " WHEN OTHER CONTINUE END-EVALUATE.")  # fmt: skip
    assert arms(branch) == {"WHEN_1": [("IS-NEW", "in_set", "N", "M", False)]}
    origin = f"EVALUATE@{branch['line']}"
    assert branch["unsupported"] == [
        f"{origin}/WHEN#2: EVALUATE TRUE selector type 'Condition' not supported in v1",
        f"{origin}/WHEN#3: not modeled because a prior WHEN arm was itself unsupported",
        "WHEN OTHER: not modeled because a prior WHEN arm was itself unsupported",
    ]
    # Each range left behind doubles the alternatives of the arms after it: WHEN_13 alone would have 4,096
    # of 13 conjuncts, more than the arms of one decision may hold together.
    whens = " ".join(f"WHEN {2 * i} THRU {2 * i + 1} CONTINUE" for i in range(14))
    capped = one_branch(f"EVALUATE A {whens} WHEN OTHER CONTINUE END-EVALUATE.")
    assert {arm.split("#")[0] for arm in capped["arms"]} == {f"WHEN_{n}" for n in range(1, 13)}
    assert capped["unsupported"] == [
        f"EVALUATE@{capped['line']}/WHEN#13: condition has too many alternatives to model",
        f"EVALUATE@{capped['line']}/WHEN#14: condition has too many alternatives to model",
        "WHEN OTHER: condition has too many alternatives to model",
    ]
    # Many plain WHENs, each arm holding that none before it matched.
    many = one_branch(f"EVALUATE C {' '.join(f'WHEN {i} CONTINUE' for i in range(600))} END-EVALUATE.")
    assert len(many["arms"]) < 600 and many["unsupported"][-1].endswith(
        "/WHEN#600: condition has too many alternatives to model"
    )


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


def test_the_cap_bounds_the_size_of_the_alternatives():
    # 4,096 alternatives alone are allowed; with 900 further tests in each they are too large to spell out.
    pairs = " AND ".join(f"(A = {i % 10} OR B = {i % 10})" for i in range(12))
    tests = " AND ".join(f"C NOT = '{i % 10}'" for i in range(900))
    branch = one_branch(f"IF {pairs} AND {tests} CONTINUE END-IF.")
    assert "THEN" not in "".join(branch["arms"])
    assert branch["unsupported"] == [f"IF@{branch['line']}: condition has too many alternatives to model"]
    # The negation is an OR of the 912 negated parts, each a conjunction.
    assert len(branch["arms"]) == 12 + 900


# The status of a file, a group of two bytes or one item of two, and a record read into a group of a table.
STATUS_SELECT = """
    SELECT IN-FILE ASSIGN TO INPUT1 FILE STATUS IS FS-IN.
    SELECT OUT-FILE ASSIGN TO OUTPUT1 FILE STATUS IS FS-OUT.
"""
STATUS_FILES = """
    FD  IN-FILE.
    01  IN-LINE        PIC X(4).
    FD  OUT-FILE.
    01  OUT-LINE       PIC X(4).
"""
STATUS_DATA = """
    01  FS-IN.
        05  FS-IN-1    PIC X.
        05  FS-IN-2    PIC X.
    01  FS-OUT         PIC XX.
    01  WS-AREA.
        05  WS-GRP     OCCURS 3.
            10  WS-CODE    PIC XX.
            10  WS-QTY     PIC 99.
    01  WS-EOF         PIC X.
        88  EOF-YES        VALUE 'Y'.
    01  WS-DONE        PIC X.
        88  DONE-YES       VALUE 'Y'.
"""


def status_report(procedure):
    program = parse(procedure, data=STATUS_DATA, files=STATUS_FILES, select=STATUS_SELECT)
    index = ProgramLayoutIndex(program)
    return ConstraintExtractor().extract(program, index, EdgeCensusAnalyzer().analyze(program, index)).to_dict()


def test_items_of_a_fed_group_and_status_fields_are_fed():
    report = status_report("""
        OPEN INPUT IN-FILE OUTPUT OUT-FILE.
        READ IN-FILE INTO WS-GRP (1).
        IF WS-CODE (1) = 'AB' CONTINUE END-IF.
        IF FS-IN = '00' CONTINUE END-IF.
        WRITE OUT-LINE.
        IF FS-OUT NOT = '00' CONTINUE END-IF.
    """)
    assert [(arms(b), b["unsupported"]) for b in report["branches"]] == [
        ({"THEN": [("WS-CODE", "eq", "AB", False)], "ELSE": [("WS-CODE", "ne", "AB", False)]}, []),
        ({"THEN": [("FS-IN", "eq", "00", False)], "ELSE": [("FS-IN", "ne", "00", False)]}, []),
        ({"THEN": [("FS-OUT", "ne", "00", False)], "ELSE": [("FS-OUT", "eq", "00", False)]}, []),
    ]


@pytest.mark.parametrize(
    ("at_end", "until"),
    [
        ("MOVE 'Y' TO WS-EOF", "WS-EOF = 'Y'"),
        ("SET EOF-YES TO TRUE", "EOF-YES"),
        ("MOVE 'Y' TO WS-EOF", "EOF-YES"),
        ("SET EOF-YES TO TRUE", "WS-EOF = 'Y'"),
    ],
)
def test_end_of_file_idioms(at_end, until):
    report = status_report(f"""
        READ IN-FILE AT END {at_end} END-READ.
        PERFORM UNTIL {until} READ IN-FILE END-READ END-PERFORM.
        PERFORM UNTIL DONE-YES READ IN-FILE END-READ END-PERFORM.
    """)
    assert [s["boundary"] for s in report["sequence_constraints"]] == [{"category": "READ", "key": "IN-FILE"}]


def test_each_arm_extractor_may_be_replaced():
    calls = []

    class Recording(ConstraintExtractor):
        def _extract_perform_until(self, statement, paragraph_name, index, fed_names, eof_flags, census, report):
            calls.append((paragraph_name, sorted(fed_names), eof_flags, type(census).__name__))
            super()._extract_perform_until(statement, paragraph_name, index, fed_names, eof_flags, census, report)

        def _extract_evaluate(self, statement, paragraph_name, index, fed_names, report):
            calls.append(type(statement).__name__)

    program = parse("""
        READ IN-FILE AT END MOVE 'Y' TO WS-EOF END-READ.
        PERFORM UNTIL WS-EOF = 'Y' READ IN-FILE END-READ END-PERFORM.
        EVALUATE TRUE WHEN EOF-YES CONTINUE END-EVALUATE.
    """, data=STATUS_DATA, files=STATUS_FILES, select=STATUS_SELECT)  # fmt: skip
    index = ProgramLayoutIndex(program)
    report = Recording().extract(program, index, EdgeCensusAnalyzer().analyze(program, index))
    assert calls == [("MAIN", ["FS-IN", "IN-LINE"], {"WS-EOF": ["IN-FILE"]}, "BoundaryReport"), "EvaluateStatement"]
    assert len(report.sequence_constraints) == 1 and report.branches == []


# CICS and DB2: what the translator and the precompiler give every program.
CICS_DATA = "01 WS-RESP PIC S9(8) COMP. 01 WS-KEY PIC X(8). 01 WS-KEY-LEN PIC S9(4) COMP."
CICS_READ = "EXEC CICS READ FILE('ACCTS') INTO(IN-REC) RIDFLD(WS-KEY) RESP(WS-RESP) END-EXEC."


def cics_branch(decision, data=CICS_DATA):
    program = parse(f"{CICS_READ} {decision}", data=data, files=FILES, select="SELECT IN-FILE ASSIGN TO INPUT1.")
    index = ProgramLayoutIndex(program)
    [branch] = ConstraintExtractor().extract(program, index, EdgeCensusAnalyzer().analyze(program, index)).branches
    return branch.to_dict()


@pytest.mark.parametrize(
    ("decision", "then", "reason"),
    [
        # The translator writes the RESP value in place of DFHRESP(condition).
        ("IF WS-RESP = DFHRESP(NOTFND)", ("WS-RESP", "eq", "13", False), None),
        ("IF WS-RESP NOT = DFHRESP (NORMAL)", ("WS-RESP", "ne", "0", False), None),
        ("IF DFHRESP(DUPREC) = WS-RESP", ("WS-RESP", "eq", "14", False), None),
        ("IF WS-RESP = DFHRESP(NOSUCH)", None, ": no CICS condition of that name, so no RESP value: NOSUCH"),
        ("IF WS-RESP = DFHVALUE(ACQUIRED)", None, ": a CICS value (CVDA) whose number is not known here: ACQUIRED"),
        # The EXEC interface block is the program's input.
        ("IF EIBCALEN = 0", ("EIBCALEN", "eq", "0", False), None),
        ("IF EIBRESP2 > 10", ("EIBRESP2", "gt", "10", False), None),
        # Only literals, numbers and figurative constants are values.
        ("IF EIBAID = DFHENTER", None, ": unresolvable operand: DFHENTER"),
        ("IF C = MQCC-OK", None, ": unresolvable operand: MQCC-OK"),
        (
            "IF C >= WS-KEY (1:1)",
            None,
            ": comparison between two resolved fields not supported in v1: IN-REC.C vs WS-KEY",
        ),
        ("IF C = X'00'", ("C", "eq", "X'00'", False), None),
        ("IF A = -1.5", ("A", "eq", "-1.5", False), None),
    ],
)
def test_cics_values_and_operands(decision, then, reason):
    branch = cics_branch(f"{decision} CONTINUE END-IF.")
    assert (
        arms(branch).get("THEN"),
        [text.split("@", 1)[1][len(str(branch["line"])) :] for text in branch["unsupported"]][:1],
    ) == (
        [then] if then else None,
        [reason] if reason else [],
    )


def test_evaluate_takes_values_as_the_if_does():
    branch = cics_branch("EVALUATE WS-RESP WHEN DFHRESP(NORMAL) CONTINUE WHEN DFHRESP(NOTFND) CONTINUE END-EVALUATE.")
    assert arms(branch) == {
        "WHEN_1": [("WS-RESP", "eq", "0", False)],
        "WHEN_2": [("WS-RESP", "ne", "0", False), ("WS-RESP", "eq", "13", False)],
    }
    # A figurative constant is one on either path, and a literal that spells one is a literal.
    spaces = cics_branch("EVALUATE C WHEN SPACES CONTINUE WHEN 'SPACES' CONTINUE END-EVALUATE.")
    assert arms(spaces) == {
        "WHEN_1": [("C", "figurative", "SPACES", False)],
        "WHEN_2": [("C", "figurative", "SPACES", True), ("C", "eq", "SPACES", False)],
    }
    keys = cics_branch("EVALUATE EIBAID WHEN DFHPF3 CONTINUE WHEN OTHER CONTINUE END-EVALUATE.")
    assert (keys["arms"], keys["unsupported"][0].split(": ", 1)[1]) == ({}, "unresolvable operand: DFHPF3")


def test_the_sqlca_is_the_programs_input():
    decision = """IF SQLCODE = 100 CONTINUE END-IF. EXEC SQL SELECT A INTO :WS-KEY FROM T END-EXEC.
        EXEC SQL INCLUDE SQLCA END-EXEC."""
    program = parse(decision, data="01 WS-KEY PIC X(8).")
    index = ProgramLayoutIndex(program)
    assert index.resolve("SQLERRD (3)").spec.qualified_name == "SQLCA.SQLERRD"
    assert index.resolve("SQLSTATE").spec.picture == "X(5)" and index.unresolved == []
    [branch] = ConstraintExtractor().extract(program, index, EdgeCensusAnalyzer().analyze(program, index)).branches
    assert arms(branch.to_dict()) == {
        "THEN": [("SQLCODE", "eq", "100", False)],
        "ELSE": [("SQLCODE", "ne", "100", False)],
    }
    # Without the INCLUDE the program has no SQLCA, and without EXEC CICS no interface block.
    bare = ProgramLayoutIndex(parse("DISPLAY 'A'.", data="01 WS-KEY PIC X(8)."))
    assert (bare.resolve("SQLCODE"), bare.resolve("EIBCALEN")) == (None, None)


def test_reasons_name_their_statement():
    [reason] = one_branch("EVALUATE TRUE WHEN C IS NUMERIC CONTINUE END-EVALUATE.")["unsupported"]
    assert reason.endswith("/WHEN#1: WHEN condition text not structurally parseable in v1: 'C IS NUMERIC'")
    [reason] = one_branch("SEARCH ROW WHEN C IS NUMERIC CONTINUE END-SEARCH.")["unsupported"]
    assert reason.endswith("/WHEN#1: SEARCH WHEN condition text not structurally parseable in v1: 'C IS NUMERIC'")


@pytest.mark.parametrize("first", ["F1", "F2"])
def test_a_loop_is_tied_to_the_read_whose_end_ends_it(first):
    second = "F2" if first == "F1" else "F1"
    reads = " ".join(f"READ {name} AT END SET {name}-DONE TO TRUE END-READ" for name in (first, second))
    program = parse(
        f"OPEN INPUT F1 F2. PERFORM UNTIL WS-SW = 'B' {reads} END-PERFORM. CLOSE F1 F2. GOBACK.",
        data="01 WS-SW PIC X. 88 F1-DONE VALUE 'A'. 88 F2-DONE VALUE 'B'.",
        files="FD F1. 01 R1 PIC X(8). FD F2. 01 R2 PIC X(8).",
        select="SELECT F1 ASSIGN TO A. SELECT F2 ASSIGN TO B.",
    )
    index = ProgramLayoutIndex(program)
    report = ConstraintExtractor().extract(program, index, EdgeCensusAnalyzer().analyze(program, index))
    # F1's end sets 'A', which never ends the loop, wherever its READ stands.
    assert [s.boundary.key for s in report.sequence_constraints] == ["F2"]

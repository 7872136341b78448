import itertools
import os
import time
import warnings

import pytest
from cobol import parse, source
from fernwick import parse_cobol
from fernwick.analysis import FileOrderAnalyzer
from fernwick.analysis.file_order import _OP_TO_VIOLATION, FileOrderReport, FileOrderViolation, IOViolationKind
from fernwick.models.node_core import SourceLocation
from fernwick.models.program import CobolDivision, CobolProgram, CobolSection
from fernwick.models.statements import (
    ExitStatement,
    GobackStatement,
    GoStatement,
    IfStatement,
    IOCloseStatement,
    IOOpenStatement,
    IOReadStatement,
    IOWriteStatement,
    PerformStatement,
    StopStatement,
)
from hypothesis import assume, example, given, settings
from hypothesis import strategies as st
from trees import HERE, paragraph, program_of

FILES = dict(
    select="SELECT F1 ASSIGN TO A.\nSELECT F2 ASSIGN TO B.",
    files="FD F1.\n01 R1 PIC X(80).\nFD F2.\n01 R2 PIC X(80).",
    data="01 X PIC 9.",
)


def found(procedure, divisions=FILES):
    """Each violation as its kind, its file and its line within the PROCEDURE division (None for none)."""
    program = parse(procedure, **divisions)
    header = source(procedure, **divisions).splitlines().index("PROCEDURE DIVISION.") + 1
    report = FileOrderAnalyzer().analyze(program)
    return [(v.kind.name, v.file_name, v.location and v.location.line - header) for v in report.violations]


ALTERED = (
    "A.\n    PERFORM OPENER THRU OPENER-EXIT.\n    READ F1.\n    PERFORM OPENER THRU OPENER-EXIT.\n    STOP RUN.\n"
    "OPENER.\n    GO TO OPEN-FILES.\nOPEN-FILES.\n    OPEN INPUT F1.\n    ALTER OPENER TO PROCEED TO CLOSE-FILES.\n"
    "    GO TO OPENER-EXIT.\nCLOSE-FILES.\n    CLOSE F1.\nOPENER-EXIT.\n    EXIT."
)

CASES = {
    "a second OPEN": ("OPEN INPUT F1.\nOPEN INPUT f1.\nCLOSE F1.", [("DOUBLE_OPEN", "f1", 2)]),
    "OPEN after CLOSE": ("OPEN INPUT F1.\nCLOSE F1.\nOPEN I-O F1.\nCLOSE F1.", []),
    "CLOSE never opened": ("CLOSE F1.\nCLOSE F1.", [("CLOSE_NOT_OPEN", "F1", 1), ("CLOSE_NOT_OPEN", "F1", 2)]),
    "a second CLOSE": ("OPEN INPUT F1.\nCLOSE F1.\nCLOSE F1.", [("DOUBLE_CLOSE", "F1", 3)]),
    "READ after CLOSE": ("OPEN INPUT F1.\nCLOSE F1.\nREAD F1.", [("READ_BEFORE_OPEN", "F1", 3)]),
    "WRITE before OPEN": (
        "WRITE R2.\nOPEN OUTPUT F2.\nWRITE R2.\nREWRITE R1.\nCLOSE F2.",
        [("WRITE_BEFORE_OPEN", "F2", 1), ("REWRITE_BEFORE_OPEN", "F1", 4)],
    ),
    "DELETE and START": (
        "DELETE F1.\nSTART F2 KEY = X.\nOPEN I-O F1 F2.\nDELETE F1.\nSTART F2.\nCLOSE F1 F2.",
        [("DELETE_BEFORE_OPEN", "F1", 1), ("START_BEFORE_OPEN", "F2", 2)],
    ),
    "names in any case": ("OPEN INPUT f1.\nREAD F1.\nSTOP RUN.", [("FILE_LEFT_OPEN", "F1", 3)]),
    "left open at the end, by name": (
        "CLOSE F2.\nOPEN INPUT F2 F1.",
        [("CLOSE_NOT_OPEN", "F2", 1), ("FILE_LEFT_OPEN", "F1", None), ("FILE_LEFT_OPEN", "F2", None)],
    ),
    # A program end in a branch ends that branch: after it the files are as they were before it.
    "STOP RUN in a branch ends that branch": (
        "OPEN INPUT F2 F1.\nIF X = 1\n    STOP RUN\nEND-IF.\nCLOSE F1.",
        [("FILE_LEFT_OPEN", "F1", 3), ("FILE_LEFT_OPEN", "F2", 3), ("FILE_LEFT_OPEN", "F2", None)],
    ),
    "the check after a failed OPEN": (
        "OPEN INPUT F1.\nIF X NOT = 0\n    GOBACK\nEND-IF.\nREAD F2.\nCLOSE F1.",
        [("FILE_LEFT_OPEN", "F1", 3), ("READ_BEFORE_OPEN", "F2", 5)],
    ),
    "GOBACK in a branch keeps closed files": (
        "OPEN INPUT F1.\nCLOSE F1.\nIF X = 1 GOBACK END-IF.\nCLOSE F1.",
        [("DOUBLE_CLOSE", "F1", 4)],
    ),
    "a PERFORM that ends the program, in a branch": (
        "A.\n    OPEN INPUT F1.\n    IF X NOT = 0 PERFORM ABEND END-IF.\n    READ F2.\n    CLOSE F1.\n"
        "    STOP RUN.\nABEND.\n    CLOSE F1.\n    GOBACK.",
        [("READ_BEFORE_OPEN", "F2", 4)],
    ),
    "CLOSE REEL and CLOSE UNIT leave the file open": (
        "OPEN OUTPUT F1 F2.\nCLOSE F1 REEL.\nCLOSE F2 UNIT.\nWRITE R1.\nCLOSE F1 F2.",
        [],
    ),
    "a fault is listed once": (
        "A.\n    PERFORM W.\n    PERFORM W.\n    STOP RUN.\nW.\n    WRITE R2.",
        [("WRITE_BEFORE_OPEN", "F2", 6)],
    ),
    "STOP with a literal goes on": ("OPEN INPUT F1.\nSTOP 'PAUSE'.\nCLOSE F1.", []),
    "nothing runs after STOP RUN": ("OPEN INPUT F1.\nSTOP RUN.\nCLOSE F1.", [("FILE_LEFT_OPEN", "F1", 2)]),
    "EXIT PROGRAM ends the walk": ("OPEN INPUT F1.\nEXIT PROGRAM.\nCLOSE F1.", [("FILE_LEFT_OPEN", "F1", None)]),
    "EXIT PARAGRAPH leaves the rest of the paragraph": (
        "A.\n    OPEN INPUT F1.\n    IF X = 1 CLOSE F1 EXIT PARAGRAPH END-IF.\n    CLOSE F1.\nB.\n    STOP RUN.",
        [],
    ),
    "GO TO skips a paragraph": ("A.\n    OPEN INPUT F1.\n    GO TO C.\nB.\n    READ F2.\nC.\n    CLOSE F1.", []),
    "GO TO in lower case": ("A.\n    OPEN INPUT F1.\n    go to c.\nB.\n    READ F2.\nC.\n    CLOSE F1.", []),
    # A loop that never ends leaves nothing open at an end, but opens again on its second round.
    "GO TO itself": ("A.\n    OPEN INPUT F1.\n    GO TO A.", [("DOUBLE_OPEN", "F1", 2)]),
    "a GO TO loop left by a guarded GO TO": (
        "A.\n    OPEN INPUT F1.\nB.\n    READ F1 AT END GO TO C.\n    GO TO B.\nC.\n    CLOSE F1.\n    STOP RUN.",
        [],
    ),
    "the way out of a GO TO loop is checked": (
        "A.\n    OPEN INPUT F1.\nB.\n    READ F1 AT END GO TO C.\n    GO TO B.\nC.\n    STOP RUN.",
        [("FILE_LEFT_OPEN", "F1", 7)],
    ),
    "a loop that opens on its first round": (
        "A.\n    READ F1.\nB.\n    OPEN INPUT F1.\n    READ F1.\n    CLOSE F1.\n    IF X = 1 GO TO B END-IF.",
        [("READ_BEFORE_OPEN", "F1", 2)],
    ),
    # Where control goes is not known; nothing is said of what it holds.
    "GO TO nowhere": ("A.\n    OPEN INPUT F1.\n    GO TO NOWHERE.\nB.\n    CLOSE F1.", []),
    # The READ in C is wrong on the way from B, and F1 is left open on the way from the GO TO.
    "GO TO DEPENDING ON and a fall into one paragraph": (
        "A.\n    OPEN INPUT F1.\n    GO TO C DEPENDING ON X.\n    READ F1.\nB.\n    CLOSE F1.\nC.\n    READ F1.",
        [("READ_BEFORE_OPEN", "F1", 8), ("FILE_LEFT_OPEN", "F1", None)],
    ),
    "GO TO DEPENDING ON goes to each target": (
        "A.\n    GO TO B C DEPENDING ON X.\n    STOP RUN.\nB.\n    READ F1.\n    STOP RUN.\nC.\n    READ F2.",
        [("READ_BEFORE_OPEN", "F1", 5), ("READ_BEFORE_OPEN", "F2", 8)],
    ),
    "a GO TO in a branch is followed": (
        "A.\n    OPEN INPUT F1.\n    IF X = 1 GO TO C END-IF.\n    CLOSE F1.\nB.\n    READ F1.\nC.\n    CLOSE F1.",
        [("READ_BEFORE_OPEN", "F1", 6), ("DOUBLE_CLOSE", "F1", 8)],
    ),
    "a PERFORM runs where it stands": (
        "A.\n    PERFORM OPENER.\n    READ F1.\n    CLOSE F1.\n    STOP RUN.\nOPENER.\n    OPEN INPUT F1.",
        [],
    ),
    "PERFORM THRU": (
        "A.\n    PERFORM P1 THRU P3.\n    CLOSE F1 F2.\n    STOP RUN.\n"
        "P1.\n    OPEN INPUT F1.\nP2.\n    OPEN INPUT F2.\nP3.\n    READ F2.",
        [],
    ),
    "PERFORM THRU an earlier paragraph runs one": (
        "A.\n    PERFORM P2 THRU P1.\n    STOP RUN.\nP1.\n    OPEN INPUT F1.\nP2.\n    READ F1.",
        [("READ_BEFORE_OPEN", "F1", 7)],
    ),
    "PERFORM of nothing": (
        "A.\n    PERFORM NOWHERE.\n    PERFORM NOWHERE THRU B.\n    READ F1.\nB.\n    OPEN INPUT F1.",
        [("READ_BEFORE_OPEN", "F1", 4), ("FILE_LEFT_OPEN", "F1", None)],
    ),
    "PERFORM THRU nothing runs the target": (
        "A.\n    PERFORM B THRU NOWHERE.\n    CLOSE F1.\n    STOP RUN.\nB.\n    OPEN INPUT F1.\nC.\n    OPEN INPUT F2.",
        [],
    ),
    "PERFORM of a section": (
        "MAIN SECTION.\nM1.\n    PERFORM S2.\n    CLOSE F1 F2.\n    STOP RUN.\n"
        "S2 SECTION.\nS2-A.\n    OPEN INPUT F1.\nS2-B.\n    OPEN INPUT F2.",
        [],
    ),
    "a paragraph that performs itself": (
        "P.\n    OPEN INPUT F1.\n    PERFORM P.\n    CLOSE F1.",
        [("DOUBLE_OPEN", "F1", 2), ("DOUBLE_CLOSE", "F1", 4)],
    ),
    "paragraphs that perform each other": (
        "A.\n    OPEN INPUT F2.\n    PERFORM B.\n    CLOSE F2.\nB.\n    READ F1.\n    PERFORM A.",
        [("READ_BEFORE_OPEN", "F1", 6), ("DOUBLE_OPEN", "F2", 2), ("DOUBLE_CLOSE", "F2", 4)],
    ),
    # The range returns only at the end of its last paragraph, and this way never gets there.
    "a GO TO out of a performed range": (
        "A.\n    PERFORM P1.\n    READ F1.\n    STOP RUN.\n"
        "P1.\n    OPEN INPUT F1.\n    GO TO P9.\nP2.\n    CLOSE F1.\nP9.\n    CLOSE F1.",
        [],
    ),
    "a GO TO to the end of a performed range": (
        "A.\n    PERFORM P1 THRU P9.\n    READ F1.\n    STOP RUN.\n"
        "P1.\n    OPEN INPUT F1.\n    GO TO P9.\nP2.\n    CLOSE F1.\nP9.\n    EXIT.",
        [("FILE_LEFT_OPEN", "F1", 4)],
    ),
    "SORT runs its procedures": (
        "A.\n    SORT SD1 ON ASCENDING KEY X INPUT PROCEDURE P1 OUTPUT PROCEDURE P2.\n    STOP RUN.\n"
        "P1.\n    OPEN INPUT F1.\nP2.\n    READ F1.\n    CLOSE F1.",
        [],
    ),
    "STOP RUN in a performed paragraph": (
        "A.\n    OPEN INPUT F1.\n    PERFORM P1.\n    CLOSE F1.\nP1.\n    STOP RUN.\nP2.\n    CLOSE F1.",
        [("FILE_LEFT_OPEN", "F1", 6)],
    ),
    "each branch starts from the state before it": (
        "IF X = 1\n    OPEN INPUT F1\nELSE\n    OPEN INPUT F1\nEND-IF.\nCLOSE F1.",
        [],
    ),
    # NOT AT END leaves it open.
    "a READ comes before its AT END": (
        "OPEN INPUT F1.\nREAD F1 AT END CLOSE F1 END-READ.",
        [("FILE_LEFT_OPEN", "F1", None)],
    ),
    "AT END and NOT AT END are alternatives": (
        "OPEN INPUT F1.\nREAD F1 AT END CLOSE F1 NOT AT END CLOSE F1 END-READ.\nCLOSE F1.",
        [("DOUBLE_CLOSE", "F1", 3)],
    ),
    "an EVALUATE without WHEN OTHER may take no arm": (
        "EVALUATE X WHEN 1 OPEN INPUT F1 WHEN 2 OPEN INPUT F1 END-EVALUATE.\nREAD F2.\nCLOSE F1.",
        [("READ_BEFORE_OPEN", "F2", 2), ("CLOSE_NOT_OPEN", "F1", 3)],
    ),
    # Nothing in the loop sets X, so it runs for ever, opening again each round, or not at all.
    "an inline PERFORM may run again": (
        "PERFORM UNTIL X = 1\n    OPEN INPUT F1\nEND-PERFORM.\nCLOSE F1.",
        [("DOUBLE_OPEN", "F1", 2), ("CLOSE_NOT_OPEN", "F1", 4)],
    ),
    "a loop leaves when its condition holds": (
        "PERFORM UNTIL X = 1\n    READ F1 AT END MOVE 1 TO X END-READ\nEND-PERFORM.\nIF X NOT = 1 READ F2 END-IF.",
        [("READ_BEFORE_OPEN", "F1", 2)],
    ),
    "the DECLARATIVES are not the entry": (
        "DECLARATIVES.\nERR SECTION.\n    USE AFTER ERROR PROCEDURE ON F1.\nERR-1.\n    CLOSE F1.\n"
        "END DECLARATIVES.\nMAIN SECTION.\nM1.\n    OPEN INPUT F1.\n    READ F1.\n    CLOSE F1.\n    STOP RUN.",
        [],
    ),
    "paragraphs before the first section come first": (
        "FIRST-PARA.\n    OPEN INPUT F1.\nMAIN SECTION.\nM1.\n    CLOSE F1.",
        [],
    ),
    # Control goes where the ALTER sends it, and not on into D.
    "an altered GO TO": (
        "A.\n    OPEN INPUT F1.\n    ALTER B TO PROCEED TO C.\nB.\n    GO TO.\nD.\n    READ F2.\n"
        "C.\n    CLOSE F1.\n    STOP RUN.",
        [],
    ),
    # The first run opens the file and sends the next run to the CLOSE.
    "a GO TO that an ALTER sends elsewhere after its first run": (
        ALTERED,
        [],
    ),
    "a GO TO that an ALTER sends to a CLOSE of a file never opened": (
        ALTERED.replace("    OPEN INPUT F1.\n", ""),
        [("READ_BEFORE_OPEN", "F1", 3), ("CLOSE_NOT_OPEN", "F1", 12)],
    ),
    "the procedure of an XML PARSE runs": (
        "A.\n    XML PARSE X PROCESSING PROCEDURE P.\n    STOP RUN.\nP.\n    READ F1.",
        [("READ_BEFORE_OPEN", "F1", 5)],
    ),
    "EXEC CICS ABEND does not fall through": (
        "A.\n    EXEC CICS ABEND ABCODE('XA01') NODUMP END-EXEC.\nB.\n    READ F1.",
        [],
    ),
}


@pytest.mark.parametrize("procedure, expected", CASES.values(), ids=CASES.keys())
def test_rules_along_the_walk(procedure, expected):
    assert found(procedure) == expected


DATA = dict(
    select="SELECT F ASSIGN TO A FILE STATUS IS FS.\nSELECT G ASSIGN TO B.",
    files="FD F.\n01 F-REC PIC X(80).\nFD G.\n01 G-REC PIC X(80).",
    data="01 WS-N PIC 9.\n01 WS-M PIC 9.\n01 WS-MODE PIC X.\n01 WS-TEXT PIC X(10).\n01 FS PIC XX.\n"
    "    88 F-OK VALUE '00'.\n01 WS-FLAG PIC X VALUE 'N'.\n    88 F-IS-OPEN VALUE 'Y'.\n"
    "01 WS-SWITCHES.\n    05 WS-SKIP PIC X.\n    05 WS-OTHER PIC X.",
)

PATHS = {
    "a READ after a CLOSE on one run": (
        "OPEN INPUT F.\nIF WS-N = 1 CLOSE F END-IF.\nREAD F.\nGOBACK.",
        [("READ_BEFORE_OPEN", "F", 3), ("FILE_LEFT_OPEN", "F", 4)],
    ),
    "a second OPEN on one run": (
        "IF WS-N = 1 OPEN INPUT F END-IF.\nOPEN INPUT F.\nCLOSE F.\nGOBACK.",
        [("DOUBLE_OPEN", "F", 2)],
    ),
    "left open on one run": (
        "OPEN INPUT F.\nREAD F.\nIF WS-N = 1 CLOSE F END-IF.\nGOBACK.",
        [("FILE_LEFT_OPEN", "F", 4)],
    ),
    "an OPEN under a test that nothing decides": (
        "IF RETURN-CODE = 0 OPEN INPUT F END-IF.\nREAD F.\nCLOSE F.\nSTOP RUN.",
        [("READ_BEFORE_OPEN", "F", 2), ("CLOSE_NOT_OPEN", "F", 3)],
    ),
    # Two tests of one condition, with nothing written between them, take the same arm.
    "tests that agree": (
        "IF WS-MODE = 'U' OPEN I-O F END-IF.\nDISPLAY 'WORK'.\nIF WS-MODE = 'U' REWRITE F-REC CLOSE F END-IF.\nGOBACK.",
        [],
    ),
    "compound tests that agree": (
        "IF WS-N = 1 OR WS-MODE = 'U' OPEN INPUT F END-IF.\nIF WS-N = 1 OR WS-MODE = 'U' CLOSE F END-IF.",
        [],
    ),
    "an EVALUATE and an IF that agree": (
        "EVALUATE WS-N WHEN 1 WHEN 2 OPEN INPUT F END-EVALUATE.\nIF WS-N = 1 OR WS-N = 2 CLOSE F END-IF.",
        [],
    ),
    "a flag set beside the OPEN": (
        "IF WS-N = 1 OPEN INPUT F SET F-IS-OPEN TO TRUE END-IF.\nIF F-IS-OPEN CLOSE F END-IF.\nGOBACK.",
        [],
    ),
    "a flag moved beside the OPEN": (
        "IF WS-N = 1 OPEN INPUT F MOVE 'Y' TO WS-FLAG END-IF.\nIF WS-FLAG = 'Y' CLOSE F END-IF.",
        [],
    ),
    "a value that INITIALIZE gives": (
        "INITIALIZE WS-M.\nIF WS-N = 1 OPEN INPUT F MOVE 1 TO WS-M END-IF.\nIF WS-M NOT = ZERO CLOSE F END-IF.",
        [],
    ),
    # A group is blank only while all in it is.
    "a switch in a group": (
        "MOVE SPACES TO WS-SWITCHES.\nIF WS-N = 1 MOVE 'Y' TO WS-SKIP ELSE OPEN INPUT F END-IF.\n"
        "MOVE SPACE TO WS-OTHER.\nIF WS-SWITCHES = SPACES READ F CLOSE F END-IF.",
        [],
    ),
    "an arm that contradicts what the path knows": ("IF WS-N = 1\n    IF WS-N = 2 READ F END-IF\nEND-IF.", []),
    # The arm of a status test that says the OPEN failed has the file not open; what follows is no fault.
    "the arm where the OPEN failed": (
        "OPEN INPUT F.\nIF FS NOT = '00'\n    DISPLAY 'NO FILE'\nELSE\n    READ F\n    CLOSE F\nEND-IF.\nSTOP RUN.",
        [],
    ),
    "going on after a failed OPEN": ("OPEN INPUT F.\nIF NOT F-OK DISPLAY 'NO FILE' END-IF.\nREAD F.\nCLOSE F.", []),
    # An OPEN of a file that is open fails, and leaves it open.
    "a failed second OPEN": (
        "OPEN INPUT F.\nOPEN INPUT F.\nIF FS NOT = '00' GOBACK END-IF.\nCLOSE F.",
        [("DOUBLE_OPEN", "F", 2), ("FILE_LEFT_OPEN", "F", 3)],
    ),
    # The READ has set the status since: this test is of the READ.
    "a status test after a READ": (
        "OPEN INPUT F.\nREAD F.\nIF FS NOT = '00' GOBACK END-IF.\nCLOSE F.",
        [("FILE_LEFT_OPEN", "F", 3)],
    ),
}


@pytest.mark.parametrize("procedure, expected", PATHS.values(), ids=PATHS.keys())
def test_a_fault_on_a_path_that_can_run(procedure, expected):
    assert found(procedure, DATA) == expected


WRITERS = {
    "nothing": ("CONTINUE", []),
    "MOVE": ("MOVE WS-M TO WS-N", None),
    "READ INTO": ("READ G INTO WS-N", None),
    "ACCEPT": ("ACCEPT WS-N", None),
    "CALL USING": ("CALL 'SUB' USING WS-N", None),
    "STRING INTO": ("STRING 'A' DELIMITED BY SIZE INTO WS-N", None),
    "UNSTRING INTO": ("UNSTRING WS-TEXT INTO WS-N", None),
    "a PERFORM of a range that writes it": ("PERFORM SETTER", None),
    "a MOVE of a literal": ("MOVE 2 TO WS-N", [("FILE_LEFT_OPEN", "F", 5)]),
}


@pytest.mark.parametrize("writer, expected", WRITERS.values(), ids=WRITERS.keys())
def test_whatever_may_write_an_item_forgets_what_was_known_of_it(writer, expected):
    procedure = (
        f"A.\n    IF WS-N = 1 OPEN INPUT F END-IF.\n    {writer}.\n    IF WS-N = 1 CLOSE F END-IF.\n"
        "    STOP RUN.\nSETTER.\n    ADD 1 TO WS-N."
    )
    # Once WS-N is written the second test may go either way, whatever the first did.
    unknown = [("CLOSE_NOT_OPEN", "F", 4), ("FILE_LEFT_OPEN", "F", 5)]
    assert [v for v in found(procedure, DATA) if v[1] == "F"] == (unknown if expected is None else expected)


def test_paths_past_their_bound_are_taken_together():
    """Forty files each opened and closed under its own test: the ways through are too many to keep apart,
    and taken together they break no rule in all of their states."""
    count = 40
    divisions = dict(
        select="\n".join(f"SELECT F{i} ASSIGN TO A{i}." for i in range(count)),
        files="\n".join(f"FD F{i}.\n01 R{i} PIC X." for i in range(count)),
        data="\n".join(f"01 X{i} PIC 9." for i in range(count)),
    )
    procedure = "".join(f"IF X{i} = 1 OPEN INPUT F{i} END-IF.\n" for i in range(count))
    procedure += "".join(f"IF X{i} = 1 CLOSE F{i} END-IF.\n" for i in range(count)) + "STOP RUN."
    report = timed(parse(procedure, **divisions))
    assert report.complete and report.violations == []


@pytest.mark.parametrize(
    "check",
    ["IF FS1 NOT = '00'", "IF NOT F1-OK", "EVALUATE FS1 WHEN '00' CONTINUE WHEN OTHER"],
    ids=["status", "condition name", "EVALUATE"],
)
def test_a_program_end_after_a_failed_open(check):
    """The usual test after an OPEN: the file whose status it tests may not be open, the others are."""
    procedure = f"OPEN INPUT F1 F2.\n{check}\n    GOBACK\nEND-{check.split()[0]}.\nCLOSE F1 F2.\nGOBACK."
    program = parse(
        procedure,
        select="SELECT F1 ASSIGN TO A FILE STATUS IS FS1.\nSELECT F2 ASSIGN TO B.",
        files=FILES["files"],
        data="01 FS1 PIC XX.\n    88 F1-OK VALUE '00'.\n01 X PIC 9.",
    )
    report = FileOrderAnalyzer().analyze(program)
    assert [(v.kind.name, v.file_name) for v in report.violations] == [("FILE_LEFT_OPEN", "F2")]


def test_a_called_program_finds_its_files_as_its_last_call_left_them():
    # An I/O module: each call does one thing to the file, which stays open between calls.
    procedure = (
        "DISPATCH.\n    EVALUATE X\n    WHEN 1 OPEN INPUT F1\n    WHEN 2 READ F1\n    WHEN 3 CLOSE F1\n"
        "    WHEN OTHER READ F2\n    END-EVALUATE.\n    GOBACK."
    )
    text = source(procedure, **FILES).replace(
        "PROCEDURE DIVISION.", "LINKAGE SECTION.\n01 X PIC 9.\nPROCEDURE DIVISION USING X."
    )
    text = text.replace("01 X PIC 9.\nLINKAGE", "LINKAGE", 1)
    result = parse_cobol(text)
    assert not result.errors, [str(e) for e in result.errors]
    report = FileOrderAnalyzer().analyze(result.ast)
    # F2 is never opened by any call.
    assert [(v.kind.name, v.file_name) for v in report.violations] == [("READ_BEFORE_OPEN", "F2")]


def test_a_violation_and_a_report_as_maps():
    violation = FileOrderViolation(
        kind=IOViolationKind.START_BEFORE_OPEN, file_name="F", location=SourceLocation(3, 7, 5), message="m"
    )
    assert violation.to_dict() == {
        "kind": "START_BEFORE_OPEN",
        "file_name": "F",
        "location": {"line": 3, "column": 7},
        "message": "m",
    }
    left = FileOrderViolation(IOViolationKind.FILE_LEFT_OPEN, "F", None, "m")
    assert left.to_dict()["location"] is None and left != violation
    assert FileOrderReport().to_dict() == {
        "has_violations": False,
        "violation_count": 0,
        "violations": [],
        "complete": True,
    }
    report = FileOrderReport([left, violation])
    assert report.has_violations and report.to_dict()["violations"] == [left.to_dict(), violation.to_dict()]
    assert [kind.value for kind in IOViolationKind] == list(range(1, 10))
    assert {verb: kind.name for verb, kind in _OP_TO_VIOLATION.items()} == {
        verb: f"{verb}_BEFORE_OPEN" for verb in ("READ", "WRITE", "REWRITE", "DELETE", "START")
    }


def test_each_analysis_starts_afresh():
    program = parse("OPEN INPUT F1.\nOPEN INPUT F1.", **FILES)
    analyzer = FileOrderAnalyzer()
    first, second = analyzer.analyze(program), analyzer.analyze(program)
    assert first == second and [v.kind.name for v in first.violations] == ["DOUBLE_OPEN", "FILE_LEFT_OPEN"]
    assert first.violations[1].to_dict()["message"] == (
        "File 'F1' is still open at end of program (missing CLOSE statement)"
    )
    first.violations.clear()
    assert len(second.violations) == 2


def located(kind, line, *files):
    node = kind(SourceLocation(line, 8))
    for name in files:
        node.add_file(name)
    return node


def test_programs_without_procedures_give_empty_reports():
    bare = CobolProgram("P", HERE)
    with_sections = CobolProgram("P", HERE)
    division = CobolDivision("PROCEDURE", HERE)
    division.add_section(CobolSection("EMPTY", HERE))
    with_sections.add_division(division)
    for program in (bare, with_sections, program_of()):
        assert FileOrderAnalyzer().analyze(program).to_dict()["violation_count"] == 0


def test_procedures_are_walked_by_line_with_sections_first_at_one_line():
    division = CobolDivision("PROCEDURE", HERE)
    late = paragraph("LATE", located(IOCloseStatement, 9, "F"))
    division.add_paragraph(late)
    late.location = SourceLocation(9, 8)
    section = CobolSection("S", HERE)
    # A section's own order stands, whatever the lines say.
    section.add_paragraph(paragraph("S2", located(IOOpenStatement, 5, "F")))
    read = IOReadStatement(SourceLocation(3, 8))
    read.set_file_name("F")
    section.add_paragraph(paragraph("S1", read))
    division.add_section(section)
    division.add_paragraph(paragraph("SAME-LINE", located(IOCloseStatement, 1, "F")))
    program = CobolProgram("P", HERE)
    program.add_division(division)
    report = FileOrderAnalyzer().analyze(program)
    assert [(v.kind.name, v.location.line) for v in report.violations] == [("DOUBLE_CLOSE", 9)]


class OlderOpen(IOOpenStatement):
    def __init__(self, files):
        super().__init__(HERE)
        self.open_files = files


@pytest.mark.parametrize(
    "opener, expected",
    [
        # Names come from the first list that has any: its files, an older shape's, then its operands.
        (OlderOpen([{"file_name": "A"}, {"name": "B", "file_name": ""}, "C", 7, {}]), []),
        (OlderOpen([{"name": "A"}, "B", "C", "A"]), ["DOUBLE_OPEN"]),
        (OlderOpen([7]), ["CLOSE_NOT_OPEN"] * 3),
    ],
)
def test_the_files_of_an_open(opener, expected):
    report = FileOrderAnalyzer().analyze(program_of(opener, located(IOCloseStatement, 2, "A", "B", "C")))
    assert [v.kind.name for v in report.violations] == expected


def test_operands_name_files_when_nothing_else_does():
    opener, closer = IOOpenStatement(HERE), IOCloseStatement(HERE)
    opener.operands.extend(["A", "  "])
    closer.operands.extend(["A", " "])
    report = FileOrderAnalyzer().analyze(program_of(opener, closer, IOWriteStatement(HERE)))
    assert report.violations == []


def test_a_perform_with_its_own_statements_runs_only_those():
    perform = PerformStatement(HERE)
    perform.set_target_paragraph("OPENER")
    perform.add_inline_statement(located(IOCloseStatement, 2, "F"))
    program = program_of(perform)
    program.procedure_division.add_paragraph(paragraph("OPENER", located(IOOpenStatement, 3, "F")))
    report = FileOrderAnalyzer().analyze(program)
    # The walk falls into OPENER afterwards.
    assert [(v.kind.name, v.location and v.location.line) for v in report.violations] == [
        ("CLOSE_NOT_OPEN", 2),
        ("FILE_LEFT_OPEN", None),
    ]


def chain_of(count, body, calls=2, then=""):
    """Paragraphs that each PERFORM the next several times, then go on with `then`; the last holds the body."""
    paragraphs = [f"P{i}.\n" + f"    PERFORM P{i + 1}.\n" * calls + then for i in range(1, count)]
    return parse("".join(paragraphs) + f"P{count}.\n    {body}", **FILES)


# Processor time, so that other work on the machine counts as little as it can; the sanitizers slow every
# step several times over.
TIME_LIMIT = 6 if "libasan" in os.environ.get("LD_PRELOAD", "") else 1


def timed(program):
    start = time.process_time()
    report = FileOrderAnalyzer().analyze(program)
    assert time.process_time() - start < TIME_LIMIT
    return report


def test_paragraphs_that_perform_the_next_twice_take_little_time():
    assert timed(chain_of(40, "OPEN INPUT F1.\n    CLOSE F1.")).violations == []
    # Some 2**40 READs are due: each range runs once from each state, and the one READ is listed once.
    program = chain_of(40, "READ F1.")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        report = timed(program)
    (read,) = program.find_statements("READ")
    assert report.complete and [(v.kind, v.location.line) for v in report.violations] == [
        (IOViolationKind.READ_BEFORE_OPEN, read.location.line)
    ]


def test_paragraphs_that_perform_the_next_two_need_no_limit():
    procedure = "".join(f"P{i}.\n    PERFORM P{i + 1}.\n    PERFORM P{i + 2}.\n" for i in range(600))
    program = parse(procedure + "P600.\n    OPEN INPUT F1.\n    CLOSE F1.\nP601.\n    STOP RUN.", **FILES)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert timed(program).violations == []


def test_the_work_grows_with_the_program():
    # Past the old fixed limit of work, the same answer as for a short paragraph.
    program = parse(
        "A.\n    PERFORM OPENER.\n"
        + "    MOVE 1 TO X.\n" * 300_000
        + "    READ F1.\n    STOP RUN.\nOPENER.\n    OPEN INPUT F1.",
        **FILES,
    )
    report = FileOrderAnalyzer().analyze(program)
    (stop,) = program.find_statements("STOP")
    assert report.complete and [(v.kind.name, v.location) for v in report.violations] == [
        ("FILE_LEFT_OPEN", stop.location)
    ]


def test_a_walk_cut_short_says_so_and_lists_only_what_holds():
    # Each of these performs each of the others: the ways of running them around one another are too many.
    count = 40
    procedure = "".join(
        f"Q{i}.\n    OPEN INPUT F1.\n"
        + "".join(f"    PERFORM Q{j}.\n" for j in range(count) if j != i)
        + "    CLOSE F2.\n"
        for i in range(count)
    )
    report = FileOrderAnalyzer().analyze(parse(procedure, **FILES))
    assert not report.complete and report.to_dict()["complete"] is False
    # Nothing is said of what is open where the walk stopped.
    assert {v.kind.name for v in report.violations} <= {"DOUBLE_OPEN", "CLOSE_NOT_OPEN"}


def test_a_long_chain_of_performs_keeps_off_the_stack():
    program = chain_of(20_000, "OPEN INPUT F1.", calls=1, then="    GOBACK.\n")
    report = timed(program)
    # The innermost GOBACK ends the program.
    assert [(v.kind.name, v.location) for v in report.violations] == [
        ("FILE_LEFT_OPEN", program.find_statements("GOBACK")[-1].location)
    ]


def test_densely_recursive_paragraphs_take_little_time():
    count = 30
    procedure = "".join(
        f"Q{i}.\n    READ F1.\n" + "".join(f"    PERFORM Q{j}.\n" for j in range(count)) for i in range(count)
    )
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        report = timed(parse(procedure, **FILES))
    lines = [v.location.line for v in report.violations]
    assert len(set(lines)) == len(lines) == count and {v.kind.name for v in report.violations} == {"READ_BEFORE_OPEN"}


@pytest.mark.parametrize("argument", [None, "PROGRAM", CobolDivision("PROCEDURE", HERE)])
def test_only_a_program_is_analysed(argument):
    with pytest.raises(TypeError):
        FileOrderAnalyzer().analyze(argument)


NEVER, OPEN, CLOSED = 1, 2, 4


def join(state, other):
    """What either of two states holds; None is no path. A state maps the files of each path (the pairs of
    a name and its mask, but NEVER) to what the path knows of X = 1: True, False or None."""
    if state is None or other is None:
        return other if state is None else state
    joined = dict(state)
    for files, known in other.items():
        joined[files] = known if joined.get(files, known) == known else None
    return joined


def changed(files, name, mask):
    masks = dict(files) | {name: mask}
    return frozenset((each, value) for each, value in masks.items() if value != NEVER)


def split(state):
    """The paths on which X = 1 may hold, and those on which it may fail, each knowing it."""
    holds = {files: True for files, known in state.items() if known is not False}
    fails = {files: False for files, known in state.items() if known is not True}
    return holds or None, fails or None


class Walk:
    """The walk as plainly as it can be written: every PERFORM runs its range afresh, by recursion, and each
    path keeps what it knows of the one condition the programs test."""

    def __init__(self, program):
        self.found, self.listed, self.work, self.stack, self.end = [], set(), 0, [], None
        self.linear, self.first, self.last = [], {}, {}
        division = program.procedure_division
        procedures = [*division._sections.values(), *division.paragraphs]
        for procedure in sorted(procedures, key=lambda node: node.location.line):
            start = len(self.linear)
            for each in procedure.paragraphs if isinstance(procedure, CobolSection) else [procedure]:
                name = each.paragraph_name.upper()
                self.first.setdefault(name, len(self.linear))
                self.last.setdefault(name, len(self.linear))
                self.linear.append(each)
            if isinstance(procedure, CobolSection):
                name = procedure.section_name.upper()
                self.first.setdefault(name, start)
                self.last[name] = max(self.last.get(name, start), len(self.linear) - 1)
        # The ranges that PERFORMs name: where all that is left of a range is one of them, it runs as that.
        self.performed = {
            self.resolve(node)
            for node in program.get_all_statements()
            if isinstance(node, PerformStatement) and not node.inline_statements and self.resolve(node)
        }
        if self.linear:
            self.range(0, None, {frozenset(): None})
        if self.end is not None:
            self.left_open(self.end, None)

    def report(self, kind, name, location):
        """Once for each rule, file and statement."""
        where = location and (location.line, location.column)
        if (kind, name, where) not in self.listed:
            self.listed.add((kind, name, where))
            self.found.append((kind, name, location and location.line))

    def left_open(self, state, location):
        for name in sorted({name for files in state for name, mask in files if mask == OPEN}):
            self.report("FILE_LEFT_OPEN", name, location)

    def resolve(self, node):
        """The first and last paragraph that a PERFORM runs, or None."""
        name = node.target_paragraph.upper()
        if name not in self.first:
            return None
        start = self.first[name]
        return start, max(start, self.last.get((node.thru_paragraph or name).upper(), self.last[name]))

    def range(self, start, end, state):
        """What the range returns at the end of its last paragraph; None when it never does."""
        self.entries, self.pending, returned = {start: state}, {start}, None
        entries, pending = self.entries, self.pending
        while pending:
            index = min(pending)
            pending.remove(index)
            rest = (index, end)
            if (
                index != start
                and not pending
                and max(entries) == index
                and rest in self.performed
                and rest not in self.stack
            ):
                self.stack.append(rest)
                returned = join(returned, self.range(index, end, entries[index]))
                self.stack.pop()
                break
            out = self.statements(self.linear[index].statements, entries[index])
            self.entries, self.pending = entries, pending
            if out is None:
                continue
            if index == end:
                returned = join(returned, out)
            elif index + 1 == len(self.linear):
                self.end = join(self.end, out)
            else:
                self.enter(index + 1, out)
        return returned

    def enter(self, index, state):
        known = self.entries.get(index)
        grown = join(known, state)
        if known is None or grown != known:
            self.entries[index] = grown
            self.pending.add(index)

    def statements(self, statements, state):
        for statement in statements:
            if state is None:
                return None
            state = self.statement(statement, state)
        return state

    def each(self, state, change):
        """The state after a change to the files of each path; paths whose files come to agree are one."""
        out = None
        for files, known in state.items():
            out = join(out, {change(files): known})
        return out

    def statement(self, node, state):
        self.work += 1
        line = node.location
        if isinstance(node, IOOpenStatement):

            def opened(files):
                for name in node.file_names:
                    if dict(files).get(name.upper(), NEVER) == OPEN:
                        self.report("DOUBLE_OPEN", name, line)
                    files = changed(files, name.upper(), OPEN)
                return files

            return self.each(state, opened)
        if isinstance(node, IOCloseStatement):

            def closed(files):
                for name in node.file_names:
                    mask = dict(files).get(name.upper(), NEVER)
                    if mask != OPEN:
                        self.report("DOUBLE_CLOSE" if mask == CLOSED else "CLOSE_NOT_OPEN", name, line)
                    else:
                        files = changed(files, name.upper(), CLOSED)
                return files

            return self.each(state, closed)
        if isinstance(node, IOReadStatement):
            if any(dict(files).get(node.file_name.upper(), NEVER) != OPEN for files in state):
                self.report("READ_BEFORE_OPEN", node.file_name, line)
        elif isinstance(node, GobackStatement) or is_stop_run(node):
            self.left_open(state, line)
            return None
        elif is_exit_program(node):
            self.end = join(self.end, state)
            return None
        elif isinstance(node, GoStatement) and node.target_paragraph:
            if node.target_paragraph.upper() in self.first:
                self.enter(self.first[node.target_paragraph.upper()], state)
            return None
        elif isinstance(node, IfStatement):
            holds, fails = split(state)
            return join(
                holds and self.statements(node.then_statements, holds),
                fails and self.statements(node.else_statements, fails),
            )
        elif isinstance(node, PerformStatement) and node.inline_statements:
            # PERFORM UNTIL X = 1: each round starts where X = 1 fails, and the loop leaves where it holds.
            head, left = state, None
            while True:
                holds, fails = split(head)
                left = join(left, holds)
                if fails is None:
                    return left
                grown = join(head, self.statements(node.inline_statements, fails))
                if grown == head:
                    return left
                head = grown
        elif isinstance(node, PerformStatement) and self.resolve(node):
            start, end = self.resolve(node)
            if (start, end) in self.stack:
                # What the range would write is not known.
                return self.each(state, lambda files: files) and {files: None for files in state}
            self.stack.append((start, end))
            saved = self.entries, self.pending
            state = self.range(start, end, state)
            self.entries, self.pending = saved
            self.stack.pop()
        return state


def is_exit_program(node):
    return isinstance(node, ExitStatement) and node.exit_type == "PROGRAM"


def is_stop_run(node):
    return isinstance(node, StopStatement) and node.stop_type == "RUN"


def programs():
    """Small procedures of paragraphs, some of them in sections, that open, read and close two files."""
    names = ["P1", "P2", "P3", "P4", "S1", "S2", "NOWHERE"]
    files = st.sampled_from(["F1", "f1", "F2"])
    simple = st.one_of(
        files.map("OPEN INPUT {}".format),
        files.map("CLOSE {}".format),
        files.map("READ {}".format),
        st.sampled_from(names).map("PERFORM {}".format),
        st.tuples(st.sampled_from(names), st.sampled_from(names)).map(lambda pair: "PERFORM {} THRU {}".format(*pair)),
        st.sampled_from(names).map("GO TO {}".format),
        st.sampled_from(["STOP RUN", "GOBACK", "EXIT PROGRAM", "STOP 'PAUSE'"]),
    )
    statement = st.one_of(
        simple,
        simple,
        st.tuples(simple, simple).map(lambda arms: "IF X = 1 {} ELSE {} END-IF".format(*arms)),
        simple.map("PERFORM UNTIL X = 1 {} END-PERFORM".format),
    )
    paragraph = st.tuples(st.sampled_from(["", "S1", "S2"]), st.lists(statement, min_size=1, max_size=3))

    def written(paragraphs):
        text, sections = "", set()
        for number, (section, body) in enumerate(paragraphs, 1):
            if section and section not in sections:
                sections.add(section)
                text += f"{section} SECTION.\n"
            text += f"P{number}.\n" + "".join(f"    {each}.\n" for each in body)
        return text

    return st.lists(paragraph, min_size=1, max_size=4).map(written)


@settings(max_examples=300, deadline=None)
@given(programs())
# One CLOSE that finds the file closed on one path and never opened on another.
@example("P1.\n    IF X = 1 OPEN INPUT F1 ELSE CLOSE F1 END-IF.\n    CLOSE F1.\n    CLOSE F1.\n")
def test_the_walk_matches_a_plain_one(procedure):
    program = parse(procedure, **FILES)
    plain = Walk(program)
    assume(plain.work < 20_000)
    report = FileOrderAnalyzer().analyze(program)
    found = [(v.kind.name, v.file_name, v.location and v.location.line) for v in report.violations]
    assert by_statement(found) == by_statement(plain.found)
    assert report.complete


def by_statement(found):
    """The findings in the order of the statements that break a rule. Where one statement breaks rules on
    several paths, the order among them is the order of the paths, which the two walks keep differently."""
    return [sorted(group) for _, group in itertools.groupby(found, key=lambda each: each[2])]

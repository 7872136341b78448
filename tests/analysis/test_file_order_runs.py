"""A PERFORMed range is walked once for what it reads of the data, and its outcome taken over from any state
that knows the same of that: these cases would go wrong if the outcome were taken over where what the range
reads differs, or if what the caller knows of other items were lost or not replaced where the range writes."""

import pytest
from cobol import parse, source
from fernwick.analysis import FileOrderAnalyzer

DIVISIONS = dict(
    select="SELECT F1 ASSIGN TO A.\nSELECT F2 ASSIGN TO B.",
    files="FD F1.\n01 R1 PIC X(80).\nFD F2.\n01 R2 PIC X(80).",
    data="01 X PIC 9.\n01 Y PIC 9.",
)


def found(procedure):
    """Each violation as its kind, its file and its line within the PROCEDURE division."""
    program = parse(procedure, **DIVISIONS)
    header = source(procedure, **DIVISIONS).splitlines().index("PROCEDURE DIVISION.") + 1
    report = FileOrderAnalyzer().analyze(program)
    assert report.complete
    return [(v.kind.name, v.file_name, v.location and v.location.line - header) for v in report.violations]


CASES = {
    # The second PERFORM finds the files as the first did, but X, which the range tests, differs.
    "what the range reads": (
        "A.\n    MOVE 1 TO X.\n    PERFORM R.\n    MOVE 2 TO X.\n    PERFORM R.\n    STOP RUN.\n"
        "R.\n    IF X = 2\n        READ F1\n    END-IF.",
        [("READ_BEFORE_OPEN", "F1", 9)],
    ),
    # The range reads nothing of Y: each caller still knows its own value of Y after it.
    "what the caller knows besides": (
        "A.\n    MOVE 1 TO Y.\n    PERFORM R.\n    IF Y = 1\n        READ F1\n    END-IF.\n"
        "    MOVE 2 TO Y.\n    PERFORM R.\n    IF Y = 1\n        READ F2\n    END-IF.\n    STOP RUN.\n"
        "R.\n    ADD 1 TO X.",
        [("READ_BEFORE_OPEN", "F1", 5)],
    ),
    # What the range writes, it decides, whatever the caller knew of it.
    "what the range writes": (
        "A.\n    MOVE 1 TO X.\n    PERFORM R.\n    IF X = 1\n        READ F1\n    END-IF.\n"
        "    MOVE 3 TO X.\n    PERFORM R.\n    IF X = 2\n        READ F2\n    END-IF.\n    STOP RUN.\n"
        "R.\n    MOVE 2 TO X.",
        [("READ_BEFORE_OPEN", "F2", 10)],
    ),
    # A range whose outcome the caller's OPEN decides, called from states that differ in Y alone.
    "files and carried facts together": (
        "A.\n    OPEN INPUT F1.\n    MOVE 1 TO Y.\n    PERFORM R.\n    MOVE 2 TO Y.\n    PERFORM R.\n"
        "    IF Y = 2\n        CLOSE F2\n    END-IF.\n    STOP RUN.\n"
        "R.\n    CLOSE F1.",
        [("DOUBLE_CLOSE", "F1", 12), ("CLOSE_NOT_OPEN", "F2", 8)],
    ),
}


@pytest.mark.parametrize(("procedure", "expected"), CASES.values(), ids=CASES.keys())
def test_a_range_taken_over_from_another_state(procedure, expected):
    assert found(procedure) == expected

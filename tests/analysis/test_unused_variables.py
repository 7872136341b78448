import json

import pytest
from cobol import parse, source
from fernwick import parse_cobol
from fernwick.analysis import UnusedVariableAnalyzer
from fernwick.analysis.unused_variables import _NON_IDENTIFIER_WORDS, UnusedVariableItem, UnusedVariableReport


def unused(procedure, data, **divisions):
    program = parse(procedure, data=data, **divisions)
    return [item.name for item in UnusedVariableAnalyzer().analyze(program).unused_items]


@pytest.mark.parametrize(
    ("data", "procedure", "expected"),
    [
        ("01 WS-A PIC X. 01 WS-B PIC X. 01 WS-C PIC X.", "MOVE WS-A TO WS-B.", ["WS-C"]),
        # Naming a group uses what lies below it, and naming an item uses the groups above it.
        ("01 GRP. 05 G-A PIC X. 05 G-B PIC X. 88 G-B-ON VALUE 'Y'.", "MOVE SPACES TO GRP.", []),
        ("01 GRP. 05 SUB. 10 S-A PIC X. 10 S-B PIC X. 05 SPARE PIC X.", "MOVE 'A' TO S-A.", ["S-B", "SPARE"]),
        # A condition name makes its item used, but not the other condition names of the item.
        ("01 FLAG PIC X. 88 FLAG-ON VALUE 'Y'. 88 FLAG-OFF VALUE 'N'.", "SET FLAG-ON TO TRUE.", ["FLAG-OFF"]),
        ("01 FLAG PIC X. 88 FLAG-ON VALUE 'Y'. 01 UNSEEN PIC X. 88 UNSEEN-ON VALUE 'Y'.", "IF FLAG-ON STOP RUN.",
         ["UNSEEN", "UNSEEN-ON"]),
        # An item that another redefines is named there, and so is its group; the one that redefines it is not.
        ("01 GRP. 05 RAW PIC X(4). 05 NUM REDEFINES RAW PIC 9(4). 01 SPARE PIC X.", "DISPLAY SPARE.", ["NUM"]),
        # Subscripts, reference modification, qualifiers and counters count, though the tree keeps bare names.
        ("01 T. 05 T-E PIC X OCCURS 9. 01 I PIC 9. 01 J PIC 9. 01 K PIC 9.", "MOVE T-E(I) TO T-E(J)(K:1).", []),
        ("01 G1. 05 F PIC X. 05 G PIC X. 01 G2. 05 F PIC X. 05 H PIC X.", "DISPLAY F OF G1.", ["H"]),
        ("01 N PIC 9. 01 T. 05 T-E PIC X OCCURS 1 TO 9 DEPENDING ON N.", "DISPLAY T.", []),
        ("01 T. 05 T-E OCCURS 9 ASCENDING KEY IS T-K INDEXED BY IX. 10 T-K PIC 9. 10 T-V PIC X.", "SET IX TO 1.",
         ["T-V"]),
        ("01 H-V PIC X(8). 01 H-I PIC S9(4) COMP.", "EXEC SQL SELECT A INTO :H-V :H-I FROM T END-EXEC.", []),
        ("01 P-A PIC X. 01 P-B PIC X.", "CALL 'SUB' USING P-A BY CONTENT LENGTH OF P-B.", []),
        ("01 FILLER PIC X. 01 GRP. 05 FILLER PIC X. 05 G-A PIC X.", "DISPLAY 'X'.", ["GRP", "G-A"]),
        # A level-66 entry that is used uses the range it renames.
        ("01 REC. 05 R-A PIC X. 05 R-B PIC X. 05 R-C PIC X. 05 R-D PIC X. 66 R-AC RENAMES R-A THRU R-C.",
         "DISPLAY R-AC.", ["R-D"]),
        ("01 REC. 05 R-A PIC X. 05 R-B PIC X. 66 R-ALL RENAMES R-A THRU R-B.", "DISPLAY 'X'.", ["R-ALL"]),
        ("01 WS-A PIC X. 01 ws-b PIC X.", "move ws-a to WS-B.", []),
    ],
)  # fmt: skip
def test_what_counts_as_a_use(data, procedure, expected):
    assert unused(procedure, data) == expected


def test_files_and_the_procedure_header():
    found = unused(
        "DISPLAY 'X'.",
        data="01 WS-STATUS PIC XX. 01 WS-KEY PIC X(4). 01 WS-SPARE PIC X.",
        files="FD IN-FILE. 01 IN-REC. 05 IN-A PIC X. 05 IN-B PIC X.",
        select="SELECT IN-FILE ASSIGN TO X ORGANIZATION INDEXED RECORD KEY IS WS-KEY FILE STATUS IS WS-STATUS.",
    )
    # A file's records hold what its READ brings in: a field of one is used when the file is.
    assert found == ["WS-SPARE"]
    text = source("GOBACK.", data="01 WS-X PIC X.").replace(
        "PROCEDURE DIVISION.", "LINKAGE SECTION.\n01 LK-A PIC X.\n01 LK-B PIC X.\nPROCEDURE DIVISION USING LK-A."
    )
    report = UnusedVariableAnalyzer().analyze(parse_cobol(text).ast)
    assert [item.name for item in report.unused_items] == ["WS-X", "LK-B"]


def test_report_and_records():
    program = parse("DISPLAY 'X'.", data="01 GRP. 05 FILLER PIC X. 05 G-A PIC X.\n01 LONE PIC X.")
    report = UnusedVariableAnalyzer().analyze(program)
    assert report.total_variables == 3
    assert json.loads(json.dumps(report.to_dict())) == {
        "program_name": "SAMPLE",
        "unused_items": [
            {"name": "GRP", "location": {"line": 7, "column": 5}},
            {"name": "G-A", "location": {"line": 7, "column": 30}},
            {"name": "LONE", "location": {"line": 8, "column": 5}},
        ],
        "total_variables": 3,
    }
    assert UnusedVariableReport().to_dict() == {"program_name": None, "unused_items": [], "total_variables": 0}
    assert UnusedVariableItem("A", None).to_dict() == {"name": "A", "location": None}
    assert {"MOVE", "TO", "PERFORM", "SPACES", "END-IF"} <= _NON_IDENTIFIER_WORDS
    assert not {"WS-A", "MAIN"} & _NON_IDENTIFIER_WORDS


def test_when_references_are_unknown_nothing_is_unused():
    data = "01 WS-A PIC X. 01 WS-B PIC X."
    assert unused("DISPLAY WS-A. COPY MOREPROC.", data) == []
    assert unused("DISPLAY WS-A.", data + " COPY MOREDATA.") == []
    # DB2's own communication area names nothing of the program's.
    assert unused("DISPLAY WS-A.", data + " EXEC SQL INCLUDE SQLCA END-EXEC.") == ["WS-B"]
    program = parse("DISPLAY WS-A.", data=data)
    program.referenced_names = None
    report = UnusedVariableAnalyzer().analyze(program)
    assert (report.unused_items, report.total_variables) == ([], 2)


def test_contained_programs_see_only_global_items():
    inner = "IDENTIFICATION DIVISION.\nPROGRAM-ID. INNER.\nPROCEDURE DIVISION.\n    DISPLAY G-SHARED L-LOCAL.\n"
    text = source("GOBACK.", data="01 G-SHARED PIC X GLOBAL.\n01 L-LOCAL PIC X.") + inner
    text += "END PROGRAM INNER.\nEND PROGRAM SAMPLE.\n"
    result = parse_cobol(text)
    assert not result.errors and result.ast.contained_programs
    report = UnusedVariableAnalyzer().analyze(result.ast)
    assert [item.name for item in report.unused_items] == ["L-LOCAL"]

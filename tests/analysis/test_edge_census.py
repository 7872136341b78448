import json
from types import MappingProxyType

import pytest
from cobol import parse, source
from fernwick import parse_cobol
from fernwick.analysis.edge_census import Boundary, BoundaryRef, BoundaryReport, CallArg, EdgeCensusAnalyzer
from fernwick.generators.data.program_layout import ProgramLayoutIndex

SELECT = """
    SELECT CUST-FILE ASSIGN TO CUSTIN ORGANIZATION INDEXED ACCESS DYNAMIC
        RECORD KEY IS CUST-KEY FILE STATUS IS CUST-STATUS.
    SELECT REPORT-FILE ASSIGN TO RPT.
"""
FILES = """
    FD  CUST-FILE.
    01  CUST-REC.
        05  CUST-KEY       PIC X(6).
        05  CUST-NAME      PIC X(30).
    01  CUST-ALT           PIC X(36).
    FD  REPORT-FILE.
    01  REPORT-LINE        PIC X(80).
"""
DATA = """
    01  CUST-STATUS        PIC XX.
    01  WS-AREA.
        05  WS-A           PIC X.
        05  WS-B           PIC X.
    01  WS-IN              PIC X(10).
    01  WS-PROG            PIC X(8) VALUE 'SUBPROG'.
"""


def census(procedure, **options):
    program = parse(procedure, data=DATA, files=FILES, select=SELECT)
    return EdgeCensusAnalyzer().analyze(program, ProgramLayoutIndex(program), **options), program


def rows(report, *keys):
    return [tuple(b[k] for k in keys) for b in report.to_dict()["boundaries"]]


def test_records():
    ref = BoundaryRef("READ", "F", None, None)
    assert ref == BoundaryRef(category="READ", key="F", paragraph=None, line=None) and len({ref, ref}) == 1
    assert ref != BoundaryRef("READ", "F", None, 3)
    one, two = Boundary(ref, "IN"), Boundary(ref, "IN")
    one.handlers.append("AT_END")
    assert two.handlers == []
    assert list(one.to_dict()) == [
        "category", "key", "paragraph", "line", "direction", "record_names", "status_field", "handlers",
        "call_args", "unresolved",
    ]  # fmt: skip
    shown = one.to_dict()
    shown["handlers"].append("X")
    assert one.handlers == ["AT_END"]
    assert CallArg("A", "REFERENCE", "IN", "giving-parameter").to_dict()["provenance"] == "giving-parameter"
    assert BoundaryReport(None).to_dict() == {"program_name": None, "boundaries": [], "unresolved": []}


def test_file_verbs():
    report, _ = census("""
        MAIN-LOGIC.
            OPEN INPUT cust-file OUTPUT REPORT-FILE.
            READ CUST-FILE INVALID KEY CONTINUE AT END CONTINUE END-READ.
            READ CUST-FILE INTO CUST-ALT NOT AT END CONTINUE END-READ.
            WRITE REPORT-LINE.
            WRITE NOWHERE-REC.
            DELETE CUST-FILE. START CUST-FILE. UNLOCK REPORT-FILE.
            CLOSE CUST-FILE REPORT-FILE.
            REWRITE CUST-REC.
            START CUST-FILE KEY IS >= CUST-NAME.
            READ CUST-FILE INTO NOWHERE-AREA.
    """)
    assert rows(report, "category", "key", "direction", "record_names", "status_field", "handlers") == [
        ("OPEN", "CUST-FILE", "STATUS_ONLY", [], "CUST-STATUS", []),
        ("OPEN", "REPORT-FILE", "STATUS_ONLY", [], None, []),
        ("READ", "CUST-FILE", "IN", ["CUST-REC", "CUST-ALT"], "CUST-STATUS", ["AT_END", "INVALID_KEY"]),
        ("READ", "CUST-FILE", "IN", ["CUST-ALT"], "CUST-STATUS", []),
        ("WRITE", "REPORT-LINE", "OUT", ["REPORT-LINE"], None, []),
        ("WRITE", "NOWHERE-REC", "OUT", [], None, []),
        ("DELETE", "CUST-FILE", "STATUS_ONLY", ["CUST-KEY"], "CUST-STATUS", []),
        ("START", "CUST-FILE", "STATUS_ONLY", ["CUST-KEY"], "CUST-STATUS", []),
        ("UNLOCK", "REPORT-FILE", "STATUS_ONLY", [], None, []),
        ("CLOSE", "CUST-FILE", "STATUS_ONLY", [], "CUST-STATUS", []),
        ("CLOSE", "REPORT-FILE", "STATUS_ONLY", [], None, []),
        # The status of the file that the record belongs to, and the key that START names.
        ("REWRITE", "CUST-REC", "OUT", ["CUST-REC"], "CUST-STATUS", []),
        ("START", "CUST-FILE", "STATUS_ONLY", ["CUST-NAME"], "CUST-STATUS", []),
        ("READ", "CUST-FILE", "IN", ["CUST-REC", "CUST-ALT"], "CUST-STATUS", []),
    ]
    assert report.unresolved == [
        "WRITE NOWHERE-REC: record not resolvable in layout index",
        "READ CUST-FILE INTO NOWHERE-AREA: record not resolvable in layout index",
    ]
    assert {b.ref.paragraph for b in report.boundaries} == {"MAIN-LOGIC"}


def test_walk_order_goes_into_clauses_and_branches():
    report, _ = census("""
        FIRST-PARA.
            IF WS-A = 'Y' WRITE REPORT-LINE ELSE READ CUST-FILE AT END CALL 'LOGIT' END-READ END-IF.
            EVALUATE TRUE WHEN WS-A = 'X' CONTINUE WHEN OTHER ACCEPT WS-IN END-EVALUATE.
    """)
    assert rows(report, "category", "key") == [
        ("WRITE", "REPORT-LINE"), ("READ", "CUST-FILE"), ("CALL", "LOGIT"), ("ACCEPT", "WS-IN"),
    ]  # fmt: skip


@pytest.mark.parametrize(
    ("statements", "expected"),
    [
        ("MOVE 'A' TO WS-A. CALL 'SUB' USING WS-A.", ("OUT", "caller-dataflow")),
        ("MOVE SPACES TO WS-AREA. CALL 'SUB' USING WS-A.", ("OUT", "caller-dataflow")),
        ("MOVE 'A' TO WS-A. CALL 'SUB' USING WS-A. DISPLAY WS-A.", ("BIDIRECTIONAL", "caller-dataflow")),
        ("CALL 'SUB' USING WS-A. DISPLAY WS-AREA.", ("IN", "caller-dataflow")),
        ("CALL 'SUB' USING WS-A. MOVE WS-A TO WS-B.", ("IN", "caller-dataflow")),
        ("CALL 'SUB' USING WS-A. MOVE 'Q' TO WS-A. DISPLAY WS-A.", ("IN", "caller-dataflow")),
        ("CALL 'SUB' USING WS-A. MOVE WS-B TO WS-IN.", ("BIDIRECTIONAL", "assumed-bidirectional")),
        ("CALL 'SUB' USING BY CONTENT WS-A.", ("OUT", "by-content-rule")),
        ("CALL 'SUB' USING BY VALUE WS-A.", ("OUT", "by-content-rule")),
    ],
)
def test_the_callers_dataflow_decides_an_argument(statements, expected):
    report, _ = census(statements)
    [argument] = report.boundaries[0].call_args
    assert (argument.direction, argument.provenance) == expected


def test_call_shapes_and_messages():
    report, _ = census("""
        CALL 'sub' USING WS-A RETURNING WS-B.
        CALL WS-PROG.
        CALL 'P' GIVING WS-IN ON EXCEPTION CONTINUE.
    """)
    first, dynamic, third = report.boundaries
    assert (first.ref.category, first.ref.key, first.direction) == ("CALL", "sub", "")
    assert [(a.name, a.direction, a.provenance) for a in first.call_args][1] == ("WS-B", "IN", "giving-parameter")
    assert (dynamic.ref.category, dynamic.ref.key) == ("DYNCALL", "WS-PROG")
    assert third.handlers == ["ON_EXCEPTION"]
    # The VALUE clause gives the dynamic CALL its target, so nothing is unresolved.
    assert dynamic.to_dict()["call_args"] == [] and report.unresolved == []


def test_the_called_programs_source_decides_when_it_is_given():
    callee = parse_cobol("""\
IDENTIFICATION DIVISION.
PROGRAM-ID. SUB.
DATA DIVISION.
LINKAGE SECTION.
01  LK-ONE.
    05 LK-ONE-A PIC X.
01  LK-TWO PIC X.
PROCEDURE DIVISION USING LK-ONE LK-TWO.
    MOVE 'Z' TO LK-ONE-A.
    DISPLAY LK-TWO.
    GOBACK.
""").ast
    maps = {"callee_indexes": {"SUB": ProgramLayoutIndex(callee)}, "callee_asts": {"SUB": callee}}
    report, _ = census("CALL 'sub' USING WS-A WS-B WS-IN.", **maps)
    assert [(a.direction, a.provenance) for a in report.boundaries[0].call_args] == [
        ("IN", "callee-source"),
        ("OUT", "callee-source"),
        ("BIDIRECTIONAL", "assumed-bidirectional"),
    ]
    alone, _ = census("CALL 'sub' USING WS-A.", callee_indexes=maps["callee_indexes"])
    assert alone.boundaries[0].call_args[0].provenance == "assumed-bidirectional"


def test_callee_maps_ignore_case_and_say_what_they_cannot_use():
    callee = parse_cobol("""\
IDENTIFICATION DIVISION.
PROGRAM-ID. SUB.
DATA DIVISION.
LINKAGE SECTION.
77  LK-FLAG PIC X.
01  LK-TWO PIC X.
PROCEDURE DIVISION USING LK-FLAG LK-TWO.
    MOVE 'Z' TO LK-FLAG.
    GOBACK.
""").ast
    maps = {"callee_indexes": MappingProxyType({"sub": ProgramLayoutIndex(callee)}), "callee_asts": {"Sub": callee}}
    report, _ = census("CALL 'SUB' USING WS-A WS-B.", **maps)
    assert [(a.direction, a.provenance) for a in report.boundaries[0].call_args] == [
        ("IN", "callee-source"),
        ("OUT", "callee-source"),
    ]
    assert report.unresolved == []
    unusable, _ = census(
        "CALL 'SUB' USING WS-A.",
        callee_indexes=[ProgramLayoutIndex(callee)],
        callee_asts={"SUB": callee, "X": 1, 2: callee},
    )
    assert unusable.unresolved == [
        "callee_indexes is not a mapping of program names, so it is not used",
        "callee_asts entry X has no get_all_statements, so it is not used",
        "callee_asts key 2 is not a program name",
        "callee program SUB has no entry in callee_indexes, so its source settles no argument",
    ]
    assert unusable.boundaries[0].call_args[0].provenance == "assumed-bidirectional"


def test_exec_sites_and_their_keys():
    report, _ = census("""
        EXEC SQL SELECT A INTO :WS-A FROM T END-EXEC.
        EXEC SQL SELECT AB INTO :WS-B, :WS-A FROM T END-EXEC.
        EXEC SQL UPDATE T SET A = :NOWHERE END-EXEC.
        EXEC SQL COMMIT END-EXEC.
        EXEC SQL INCLUDE SQLCA END-EXEC.
        EXEC SQL INCLUDE CUSTDCL END-EXEC.
        EXEC SQL SET :WS-B = IDENTITY_VAL_LOCAL() END-EXEC.
        EXEC SQL VALUES CURRENT DATE INTO :WS-A END-EXEC.
        EXEC CICS RECEIVE INTO(WS-AREA) LENGTH(WS-IN) RESP(CUST-STATUS) END-EXEC.
        EXEC CICS RETURN END-EXEC.
        EXEC CICS XCTL PROGRAM(WS-PROG) COMMAREA(NOWHERE) LENGTH(LENGTH OF NOWHERE) END-EXEC.
        EXEC DLI GU USING PCB(1) SEGMENT(NOSUCH) INTO(WS-IN) END-EXEC.
    """)
    assert rows(report, "category", "key", "direction", "record_names", "status_field") == [
        ("SQL", "SELECT A INTO", "IN", ["WS-AREA.WS-A"], "SQLCODE"),
        ("SQL", "SELECT AB", "IN", ["WS-AREA.WS-B", "WS-AREA.WS-A"], "SQLCODE"),
        ("SQL", "UPDATE", "OUT", [], "SQLCODE"),
        ("SQL", "COMMIT", "STATUS_ONLY", [], "SQLCODE"),
        # What SQL sets is an input, as for SELECT INTO.
        ("SQL", "SET", "IN", ["WS-AREA.WS-B"], "SQLCODE"),
        ("SQL", "VALUES", "IN", ["WS-AREA.WS-A"], "SQLCODE"),
        ("CICS", "RECEIVE", "BIDIRECTIONAL", ["WS-AREA", "WS-IN", "CUST-STATUS"], "CUST-STATUS"),
        ("CICS", "RETURN", "BIDIRECTIONAL", [], None),
        ("CICS", "XCTL", "BIDIRECTIONAL", ["WS-PROG"], None),
        ("DLI", "GU", "BIDIRECTIONAL", ["WS-IN"], None),
    ]
    # INCLUDE is no boundary; the index says that its member is not at hand, unless it is the SQLCA, whose
    # items the precompiler gives every program.
    assert [text.split(" (")[0] for text in report.unresolved] == [
        "member CUSTDCL",
        "SQL host variable NOWHERE not resolvable in layout index",
    ]
    assert report.boundaries[7].unresolved[0].startswith("CICS command data-transfer operand not resolvable")
    # An operand that does not resolve is said even when another one does.
    assert report.boundaries[8].unresolved == ["CICS option COMMAREA operand NOWHERE not resolvable in layout index"]


def test_console_accept():
    report, _ = census("ACCEPT WS-IN. ACCEPT ws-in FROM CONSOLE. ACCEPT WS-IN FROM DATE. ACCEPT NOWHERE.")
    assert rows(report, "key", "record_names") == [("WS-IN", ["WS-IN"]), ("WS-IN", ["WS-IN"]), ("NOWHERE", [])]
    assert report.unresolved == ["ACCEPT target NOWHERE not resolvable in layout index"]


def test_a_program_without_procedures_and_a_reused_analyzer():
    program = parse_cobol(
        "IDENTIFICATION DIVISION.\nPROGRAM-ID. EMPTY.\nDATA DIVISION.\nWORKING-STORAGE SECTION.\nCOPY X.\n"
    ).ast
    analyzer = EdgeCensusAnalyzer()
    report = analyzer.analyze(program, ProgramLayoutIndex(program))
    assert (report.program_name, report.boundaries, len(report.unresolved)) == ("EMPTY", [], 1)
    first, _ = census("EXEC SQL SELECT A FROM T END-EXEC. EXEC SQL SELECT B FROM T END-EXEC.")
    program = parse("EXEC SQL SELECT A FROM T END-EXEC.", data=DATA)
    assert analyzer.analyze(program, ProgramLayoutIndex(program)).boundaries[0].ref.key == "SELECT"
    assert [b.ref.key for b in first.boundaries] == ["SELECT A", "SELECT B"]
    json.dumps(first.to_dict())


def test_many_sites_stay_fast():
    # Keys and dataflow look up what they need instead of rescanning the program for every site.
    many = "\n".join(f"EXEC SQL SELECT A{i} INTO :WS-A FROM T END-EXEC. CALL 'S' USING WS-B." for i in range(4000))
    program = parse_cobol(source(many, data=DATA)).ast
    report = EdgeCensusAnalyzer().analyze(program, ProgramLayoutIndex(program))
    assert len(report.boundaries) == 8000
    assert [report.boundaries[i].ref.key for i in (0, 2)] == ["SELECT A0", "SELECT A1 INTO"]

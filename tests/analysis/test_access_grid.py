import json

import pytest
from cobol import parse, source
from fernwick import parse_cobol
from fernwick.analysis import AccessGridGenerator
from fernwick.analysis.access_grid import AccessGrid, CRUDFlags, FileEntry, TableEntry
from fernwick.models.program import CobolProgram
from fernwick.models.sql_statements import ExecSQLStatement, SQLStatementType
from fernwick.models.statements import IOOpenStatement, IOWriteStatement
from trees import HERE, program_of

HEADER = "Program,ResourceType,ResourceName,C,R,U,D,CRUD,Extra,Organization\r\n"


@pytest.mark.parametrize(
    ("flags", "letters"),
    [({}, "----"), ({"update": True}, "--U-"), ({"create": True, "read": True, "delete": True}, "CR-D")],
)
def test_flags_read_as_letters(flags, letters):
    crud = CRUDFlags(**flags)
    assert (crud.as_string(), crud.any()) == (letters, bool(flags))
    assert crud.to_dict() == {name: name in flags for name in ("create", "read", "update", "delete")} | {
        "summary": letters
    }


def test_records_never_share_their_defaults():
    one, two = FileEntry("P", "A"), FileEntry("P", "B")
    one.crud.read = True
    one.open_modes.append("INPUT")
    assert (two.crud, two.open_modes) == (CRUDFlags(), [])
    first, second = TableEntry("P", "T"), TableEntry("P", "T")
    first.cursors.append("C1")
    assert second.cursors == [] and first != second
    grid = AccessGrid("P")
    grid.file_entries.append(one)
    assert AccessGrid("P").file_entries == []


def test_maps_and_csv_show_each_mode_and_cursor_once_sorted():
    modes = FileEntry("PAYROLL", "EMP-FILE", CRUDFlags(True, True), ["OUTPUT", "INPUT", "OUTPUT", "I-O"], "INDEXED")
    bare = FileEntry("PAYROLL", "AUDIT", organization="")
    table = TableEntry("PAYROLL", "EMPLOYEE", CRUDFlags(read=True), ["C2", "C1", "C2"])
    grid = AccessGrid("PAYROLL", [modes, bare], [table])

    assert grid.to_dict()["files"][0]["open_modes"] == ["I-O", "INPUT", "OUTPUT"]
    assert modes.open_modes == ["OUTPUT", "INPUT", "OUTPUT", "I-O"]
    assert [bare.to_dict()[key] for key in ("organization", "access_mode")] == ["", None]
    assert table.to_dict() == {
        "program_name": "PAYROLL",
        "resource_type": "TABLE",
        "resource_name": "EMPLOYEE",
        "crud": CRUDFlags(read=True).to_dict(),
        "cursors": ["C1", "C2"],
    }
    assert grid.to_csv() == HEADER + (
        "PAYROLL,FILE,AUDIT,,,,,----,,\r\n"
        "PAYROLL,FILE,EMP-FILE,C,R,,,CR--,I-O|INPUT|OUTPUT,INDEXED\r\n"
        "PAYROLL,TABLE,EMPLOYEE,,R,,,-R--,C1|C2,\r\n"
    )


def test_entries_sort_by_program_and_name_while_the_map_keeps_the_stored_order():
    files = [FileEntry("P", "CUSTOMER"), FileEntry("P", "B-FILE"), FileEntry("P", "A-FILE")]
    tables = [TableEntry("P", "CUSTOMER"), TableEntry("P", "A-FILEX"), TableEntry("O", "Z")]
    grid = AccessGrid("P", files, tables)
    assert [(type(e).__name__, e.program_name) for e in grid.entries][:1] == [("TableEntry", "O")]
    names = [getattr(entry, "file_name", None) or entry.table_name for entry in grid.entries[1:]]
    assert names == ["A-FILE", "A-FILEX", "B-FILE", "CUSTOMER", "CUSTOMER"]
    assert isinstance(grid.entries[4], FileEntry) and isinstance(grid.entries[5], TableEntry)
    assert [file["resource_name"] for file in grid.to_dict()["files"]] == ["CUSTOMER", "B-FILE", "A-FILE"]
    assert grid.to_dict()["summary"] == {"total_files": 3, "total_tables": 3, "total_resources": 6}


def test_json_and_csv_text():
    empty = AccessGrid(None)
    assert empty.to_dict() == {
        "program_name": None,
        "files": [],
        "tables": [],
        "summary": {"total_files": 0, "total_tables": 0, "total_resources": 0},
    }
    assert empty.to_csv() == HEADER
    assert empty.to_json() == json.dumps(empty.to_dict(), indent=2) and empty.to_json().endswith("}")

    odd = AccessGrid("PRÜF", [FileEntry("PRÜF", 'A,"B"', organization="LINE SEQUENTIAL")])
    assert '"program_name": "PR\\u00dcF"' in odd.to_json(indent=4)
    assert '\n    "files": [\n        {' in odd.to_json(indent=4)
    assert odd.to_csv() == HEADER + 'PRÜF,FILE,"A,""B""",,,,,----,,LINE SEQUENTIAL\r\n'


FILES = dict(
    select="""
    SELECT IN-FILE ASSIGN TO INFILE ORGANIZATION IS INDEXED ACCESS MODE IS DYNAMIC RECORD KEY IS IN-KEY.
    SELECT OUT-FILE ASSIGN TO OUTFILE ORGANIZATION IS SEQUENTIAL.
    SELECT out-file ASSIGN TO OUTFILE.
    SELECT LOG-FILE ASSIGN TO LOGFILE.
    """,
    files="""
    FD IN-FILE.
    01 IN-REC.
       05 IN-KEY PIC X(5).
    FD OUT-FILE.
    01 OUT-REC PIC X(80).
    """,
)


def test_a_parsed_program_marks_its_files_and_tables():
    program = parse(
        """
        MAIN.
            OPEN INPUT IN-FILE OUTPUT OUT-FILE.
            OPEN i-o in-file.
            READ IN-FILE NEXT AT END MOVE 'Y' TO WS-EOF END-READ.
            IF WS-EOF = 'N'
                REWRITE IN-REC
                DELETE IN-FILE RECORD
            END-IF.
            WRITE OUT-REC.
            EXEC SQL INSERT INTO Emp (ID) VALUES (:WS-ID) END-EXEC.
            EXEC SQL UPDATE emp SET ID = 1 END-EXEC.
            EXEC SQL DELETE FROM DEPT END-EXEC.
            EXEC SQL SELECT ID INTO :WS-ID FROM EMP, HIST END-EXEC.
            EXEC SQL COMMIT END-EXEC.
            CLOSE IN-FILE OUT-FILE.
            STOP RUN.
        """,
        data="01 WS-EOF PIC X VALUE 'N'.\n01 WS-ID PIC 9(4).",
        **FILES,
    )
    grid = AccessGridGenerator().analyze(program)
    assert grid.program_name == "SAMPLE"
    assert grid.to_csv() == HEADER + (
        "SAMPLE,TABLE,DEPT,,,,D,---D,,\r\n"
        "SAMPLE,TABLE,EMP,C,R,U,,CRU-,,\r\n"
        "SAMPLE,TABLE,HIST,,R,,,-R--,,\r\n"
        "SAMPLE,FILE,IN-FILE,,R,U,D,-RUD,I-O|INPUT,INDEXED\r\n"
        "SAMPLE,FILE,LOG-FILE,,,,,----,,\r\n"
        "SAMPLE,FILE,OUT-FILE,C,,,,C---,OUTPUT,\r\n"
    )
    # The later SELECT of a file wins, also where it leaves a clause out.
    files = {entry.file_name: entry for entry in grid.file_entries}
    assert list(files) == ["IN-FILE", "OUT-FILE", "LOG-FILE"]
    assert (files["IN-FILE"].access_mode, files["OUT-FILE"].organization) == ("DYNAMIC", None)
    assert files["IN-FILE"].open_modes == ["INPUT", "I-O"]
    assert [table.table_name for table in grid.table_entries] == ["EMP", "DEPT", "HIST"]


@pytest.mark.parametrize(
    ("statement", "expected"),
    [
        ("INSERT INTO HIST (ID) SELECT ID FROM EMP WHERE ID IN (SELECT ID FROM NEW)", "HIST C---, EMP -R--, NEW -R--"),
        ("INSERT INTO EMP SELECT * FROM EMP", "EMP CR--"),
        ("UPDATE EMP SET PAY = (SELECT MAX(PAY) FROM BAND) WHERE ID = 1", "EMP --U-, BAND -R--"),
        ("DELETE FROM EMP WHERE ID IN (SELECT ID FROM GONE)", "EMP ---D, GONE -R--"),
    ],
)
def test_a_query_inside_a_change_only_reads_its_tables(statement, expected):
    grid = AccessGridGenerator().analyze(parse(f"MAIN.\n    EXEC SQL {statement} END-EXEC."))
    assert ", ".join(f"{table.table_name} {table.crud.as_string()}" for table in grid.table_entries) == expected


def test_cursors_declared_in_working_storage_mark_their_tables_and_feed_fetch():
    program = parse(
        """
        MAIN.
            EXEC SQL OPEN C1 END-EXEC.
            EXEC SQL FETCH c1 INTO :WS-ID END-EXEC.
            EXEC SQL FETCH C2 INTO :WS-ID END-EXEC.
            EXEC SQL FETCH NOWHERE INTO :WS-ID END-EXEC.
            EXEC SQL CLOSE C1 END-EXEC.
        """,
        data="""
        01 WS-ID PIC 9(4).
        EXEC SQL DECLARE C1 CURSOR FOR SELECT ID FROM emp E JOIN DEPT D ON E.D = D.D END-EXEC.
        EXEC SQL DECLARE C1 CURSOR FOR SELECT ID FROM EMP, PROJ END-EXEC.
        EXEC SQL DECLARE C2 CURSOR FOR SELECT ID FROM EMP END-EXEC.
        """,
    )
    generator = AccessGridGenerator()
    grid = generator.analyze(program)
    assert {table.table_name: (table.crud.as_string(), table.cursors) for table in grid.table_entries} == {
        "EMP": ("-R--", ["C1", "C2"]),
        "DEPT": ("-R--", ["C1"]),
        "PROJ": ("-R--", ["C1"]),
    }
    assert generator._cursor_tables == {"C1": {"EMP", "DEPT", "PROJ"}, "C2": {"EMP"}}

    # A FETCH reaches the tables of a cursor declared in a contained program's DATA DIVISION too.
    inner = source(
        "P1.\n    EXEC SQL FETCH C9 INTO :WS-X END-EXEC.",
        data="EXEC SQL DECLARE C9 CURSOR FOR SELECT X FROM INNER_T END-EXEC.",
    )
    nested = parse_cobol(source("MAIN.\n    GOBACK.") + inner + "END PROGRAM SAMPLE.\nEND PROGRAM SAMPLE.\n").ast
    assert len(nested.contained_programs) == 1
    tables = AccessGridGenerator().analyze(nested).table_entries
    assert [(table.program_name, table.table_name, table.cursors) for table in tables] == [
        ("SAMPLE", "INNER_T", ["C9"])
    ]


def sql(kind, *tables, cursor=None):
    node = ExecSQLStatement(HERE)
    node.sql_type, node.tables, node.cursor_name = kind, list(tables), cursor
    return node


def test_records_are_traced_to_their_files_only_through_the_file_section():
    program = parse("MAIN. STOP RUN.", **FILES)
    procedure = program.procedure_division.paragraphs[0]
    for record in ("OUT-REC", "out-rec", "IN-KEY", "NO-SUCH-REC"):
        write = IOWriteStatement(HERE)
        write.set_record_name(record)
        procedure.add_statement(write)
    open_all = IOOpenStatement(HERE)
    open_all.open_mode, open_all.file_names = "input", ["LOG-FILE", "NO-MODE"]
    open_all.file_modes = {"NO-MODE": ""}
    modeless = IOOpenStatement(HERE)
    modeless.file_names = ["GHOST"]
    for statement in (open_all, modeless):
        procedure.add_statement(statement)
    grid = AccessGridGenerator().analyze(program)
    assert [(entry.file_name, entry.crud.as_string(), entry.open_modes) for entry in grid.file_entries] == [
        ("IN-FILE", "----", []),
        ("OUT-FILE", "C---", []),
        ("LOG-FILE", "----", ["INPUT"]),
        ("NO-MODE", "----", ["INPUT"]),
    ]
    assert AccessGridGenerator()._resolve_file_name(None, "OUT-REC") is None


def test_a_program_without_divisions_or_name_gives_an_empty_grid():
    grid = AccessGridGenerator().analyze(CobolProgram(None, HERE))
    assert (grid.program_name, grid.file_entries, grid.table_entries) == (None, [], [])
    generator = AccessGridGenerator()
    assert generator._program_name is None
    unnamed = program_of(sql(SQLStatementType.DECLARE_CURSOR, "T", cursor="c"), name=None)
    entries = generator.analyze(unnamed).table_entries
    assert [(entry.program_name, entry.cursors) for entry in entries] == [("", ["C"])]
    assert generator.analyze(program_of()).table_entries == [] and entries[0].crud.read


def test_an_object_of_the_wrong_kind_is_refused():
    with pytest.raises(TypeError):
        AccessGridGenerator().analyze(program_of().procedure_division)
    with pytest.raises(TypeError):
        AccessGridGenerator().analyze(program_of(sql(SQLStatementType.INSERT, "T", None)))

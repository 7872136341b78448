import json

import pytest
from cobol import parse
from fernwick.analysis import FileAudit
from fernwick.analysis.file_audit import IOLogReport, IOOperation
from fernwick.models.sql_statements import ExecSQLStatement, SQLStatementType
from fernwick.models.statements import CallStatement, IOOpenStatement
from trees import HERE, program_of

FILES = dict(
    select="SELECT IN-FILE ASSIGN TO INF.\nSELECT OUT-FILE ASSIGN TO OUTF.",
    files="FD IN-FILE.\n01 IN-REC PIC X(80).\nFD OUT-FILE.\n01 OUT-REC PIC X(80).",
    data="01 WS-A PIC X(80).\n01 WS-B PIC X(80).\n01 WS-PGM PIC X(8).",
)


def rows(report):
    return [(op.category, op.operation, op.direction, op.variables, op.target) for op in report.operations]


def test_a_parsed_program_is_logged_by_category_then_in_statement_order():
    program = parse(
        """
        ENTRY 'ALT' USING WS-A WS-B.
        DISPLAY 'START' WS-A UPON CONSOLE.
        OPEN INPUT IN-FILE OUTPUT OUT-FILE.
        READ IN-FILE INTO WS-A AT END CLOSE IN-FILE END-READ.
        WRITE OUT-REC FROM WS-B.
        REWRITE OUT-REC FROM WS-B.
        EXEC SQL SELECT NAME INTO :WS-A FROM CUSTOMER WHERE ID = :WS-B END-EXEC.
        CALL 'PGMA' USING BY REFERENCE WS-A BY CONTENT WS-B.
        ACCEPT WS-A FROM DATE.
        CLOSE IN-FILE OUT-FILE.
        CALL WS-PGM.
        GOBACK.
        """,
        **FILES,
    )
    report = FileAudit().analyze(program)
    assert rows(report) == [
        ("CALL", "CALL PGMA", "BIDIRECTIONAL", ["WS-A"], "PGMA"),
        ("CALL", "CALL PGMA", "INPUT", ["WS-B"], "PGMA"),
        ("CALL", "CALL WS-PGM", "BIDIRECTIONAL", [], "WS-PGM"),
        ("ENTRY", "ENTRY ALT", "BIDIRECTIONAL", ["WS-A"], "ALT"),
        ("ENTRY", "ENTRY ALT", "BIDIRECTIONAL", ["WS-B"], "ALT"),
        ("SQL", "SELECT", "OUTPUT", ["WS-A"], "CUSTOMER"),
        ("SQL", "SELECT", "INPUT", ["WS-B"], "CUSTOMER"),
        ("FILE-IO", "OPEN INPUT", "INPUT", [], "IN-FILE"),
        ("FILE-IO", "OPEN OUTPUT", "OUTPUT", [], "OUT-FILE"),
        ("FILE-IO", "READ", "INPUT", ["WS-A"], "IN-FILE"),
        ("FILE-IO", "CLOSE", "BIDIRECTIONAL", [], "IN-FILE"),
        # The file of a record comes from its FD; a REWRITE logs its record, not its source.
        ("FILE-IO", "WRITE", "OUTPUT", ["WS-B"], "OUT-FILE"),
        ("FILE-IO", "REWRITE", "OUTPUT", ["OUT-REC"], "OUT-FILE"),
        ("FILE-IO", "CLOSE", "BIDIRECTIONAL", [], "IN-FILE"),
        ("FILE-IO", "CLOSE", "BIDIRECTIONAL", [], "OUT-FILE"),
        ("CONSOLE-IO", "DISPLAY", "OUTPUT", ["'START'", "WS-A"], "CONSOLE"),
        ("CONSOLE-IO", "ACCEPT", "INPUT", ["WS-A"], "DATE"),
    ]
    by_operation = {(op.operation, op.target): op for op in report.operations}
    assert report.operations[0].details == {"is_dynamic": False, "passing_mode": "REFERENCE"}
    assert by_operation["CALL WS-PGM", "WS-PGM"].details == {"is_dynamic": True}
    assert by_operation["WRITE", "OUT-FILE"].details == {"from_clause": "WS-B"}
    assert by_operation["OPEN OUTPUT", "OUT-FILE"].details == {"open_mode": "OUTPUT"}
    assert by_operation["READ", "IN-FILE"].details == {"access_mode": None}
    assert by_operation["ACCEPT", "DATE"].details == {"from_source": "DATE"}
    sql = [op for op in report.operations if op.category == "SQL"]
    # Each operation has a map of its own.
    assert sql[0].details == sql[1].details and sql[0].details is not sql[1].details
    assert sql[0].details["sql_type"] == "SELECT" and sql[0].details["tables"] is not sql[1].details["tables"]
    assert sql[0].line == sql[1].line == program.get_all_statements()[7].location.line

    summary = report.to_dict()["summary"]
    assert summary == {
        "total": 17,
        "inputs": 5,
        "outputs": 5,
        "bidirectional": 7,
        "by_category": {"CALL": 3, "ENTRY": 2, "SQL": 2, "FILE-IO": 8, "CONSOLE-IO": 2},
    }
    assert [op.target for op in report.calls] == ["PGMA", "PGMA", "WS-PGM", "ALT", "ALT"]
    assert [op.operation for op in report.bidirectional if op.category == "FILE-IO"] == ["CLOSE"] * 3


def call(*parameters, program="PGMA", dynamic=False, values=(), returning=None, giving=None):
    node = CallStatement(HERE)
    node.set_called_program(program, dynamic)
    for name, mode in parameters:
        node.add_using_parameter(name, mode)
    node.set_possible_values(list(values))
    if returning:
        node.set_returning_parameter(returning)
    if giving:
        node.set_giving_parameter(giving)
    return node


@pytest.mark.parametrize(
    "node, expected",
    [
        (call(), [("BIDIRECTIONAL", [], {"is_dynamic": False})]),
        (
            call(("A", "REFERENCE"), ("B", "CONTENT"), ("C", "VALUE"), returning="R"),
            [
                ("BIDIRECTIONAL", ["A"], {"is_dynamic": False, "passing_mode": "REFERENCE"}),
                ("INPUT", ["B"], {"is_dynamic": False, "passing_mode": "CONTENT"}),
                ("INPUT", ["C"], {"is_dynamic": False, "passing_mode": "VALUE"}),
                ("OUTPUT", ["R"], {"is_dynamic": False, "passing_mode": "RETURNING"}),
            ],
        ),
        (call(giving="G"), [("OUTPUT", ["G"], {"is_dynamic": False, "passing_mode": "GIVING"})]),
        (
            call(("A", None), ("B", "content")),
            [
                ("BIDIRECTIONAL", ["A"], {"is_dynamic": False, "passing_mode": None}),
                ("BIDIRECTIONAL", ["B"], {"is_dynamic": False, "passing_mode": "content"}),
            ],
        ),
        (
            call(("A", "REFERENCE"), program="WS-PGM", dynamic=True, values=["P1", "P2"], returning="R"),
            [
                (
                    "BIDIRECTIONAL",
                    ["A"],
                    {"is_dynamic": True, "possible_values": ["P1", "P2"], "passing_mode": "REFERENCE"},
                ),
                ("OUTPUT", ["R"], {"is_dynamic": True, "possible_values": ["P1", "P2"], "passing_mode": "RETURNING"}),
            ],
        ),
        # Only a dynamic call carries its possible values.
        (call(values=["P1"]), [("BIDIRECTIONAL", [], {"is_dynamic": False})]),
    ],
)
def test_call_records_follow_the_passing_modes(node, expected):
    report = FileAudit().analyze(program_of(node))
    assert [(op.direction, op.variables, op.details) for op in report.operations] == expected
    assert {(op.operation, op.target, op.line) for op in report.operations} == {
        (f"CALL {node.called_program}", node.called_program, 1)
    }
    # Each map has its own list, which is not the CALL's either.
    lists = [op.details["possible_values"] for op in report.operations if "possible_values" in op.details]
    assert len({id(each) for each in [*lists, node.possible_values]}) == len(lists) + 1


def test_past_a_bound_the_maps_share_the_list_of_their_call():
    # 501 CALLs of 2,000 values each: more than a million to copy.
    calls = [
        call(("A", "REFERENCE"), program="WS-PGM", dynamic=True, values=[f"P{i}" for i in range(2_000)])
        for _ in range(501)
    ]
    with pytest.warns(RuntimeWarning, match="share the lists"):
        operations = FileAudit().analyze(program_of(*calls)).operations
    assert operations[0].details["possible_values"] is not calls[0].possible_values
    assert operations[-1].details["possible_values"] is calls[-1].possible_values


def test_a_call_or_entry_without_a_name_is_logged_as_unknown():
    nameless = call(program=None)
    report = FileAudit().analyze(program_of(nameless))
    assert rows(report) == [("CALL", "CALL UNKNOWN", "BIDIRECTIONAL", [], "UNKNOWN")]
    assert report.operations[0].details == {"is_dynamic": False}


def sql(kind, text=None, tables=(), cursor=None, host=(), into=()):
    node = ExecSQLStatement(HERE)
    node.sql_type, node.sql_text, node.tables, node.cursor_name = kind, text, list(tables), cursor
    node.host_variables, node.into_variables = list(host), list(into)
    return node


SELECT = SQLStatementType.SELECT


@pytest.mark.parametrize(
    "node, expected",
    [
        (
            sql(SELECT, "x", ["CUSTOMER"], host=["WS-A", "WS-B", "WS-KEY"], into=["WS-A", "WS-B"]),
            [("OUTPUT", ["WS-A", "WS-B"]), ("INPUT", ["WS-KEY"])],
        ),
        # Without the node's INTO list, the text is scanned; names keep their case.
        (
            sql(SELECT, "select name into :ws-name , :ws-city from t where id = :ws-id", host=["ws-name", "ws-id"]),
            [("OUTPUT", ["ws-name", "ws-city"]), ("INPUT", ["ws-id"])],
        ),
        (sql(SELECT, "SELECT A INTO :A:AI FROM T", host=["A", "AI"]), [("OUTPUT", ["A", "AI"])]),
        # An underscore belongs to the name.
        (sql(SELECT, "SELECT A INTO :WS_NAME FROM T", host=["WS_NAME"]), [("OUTPUT", ["WS_NAME"])]),
        (sql(SQLStatementType.INSERT, "INSERT INTO T VALUES (:A)", host=["A"]), [("INPUT", ["A"])]),
        (sql(SELECT, "SELECT 'INTO :X' FROM T -- INTO :Y"), [("OUTPUT", [])]),
        (sql(SELECT, "SELECT A INTO :X FROM T", host=["X"], into=["Y"]), [("OUTPUT", ["Y"]), ("INPUT", ["X"])]),
        (sql(SQLStatementType.UPDATE, "UPDATE T SET A = 1"), [("INPUT", [])]),
        (sql(SQLStatementType.DELETE), [("INPUT", [])]),
        (sql(SQLStatementType.COMMIT, "COMMIT"), [("BIDIRECTIONAL", [])]),
        (sql(SQLStatementType.OPEN, cursor="C1"), [("BIDIRECTIONAL", [])]),
        (sql(SQLStatementType.FETCH, "FETCH C1", cursor="C1"), [("OUTPUT", [])]),
        (sql(SQLStatementType.INSERT, "x", host=["X", "X"]), [("INPUT", ["X", "X"])]),
    ],
)
def test_sql_directions(node, expected):
    report = FileAudit().analyze(program_of(node))
    assert [(op.direction, op.variables) for op in report.operations] == expected
    assert {op.operation for op in report.operations} == {node.sql_type}


@pytest.mark.parametrize(
    "tables, cursor, target, details",
    [
        ([], None, None, {}),
        ([], "C1", "C1", {"cursor_name": "C1"}),
        (["T1", "T2"], "C1", "T1", {"tables": ["T1", "T2"], "cursor_name": "C1"}),
    ],
)
def test_the_target_of_sql_is_its_first_table_else_its_cursor(tables, cursor, target, details):
    node = sql(SQLStatementType.COMMIT, "COMMIT", tables, cursor)
    (operation,) = FileAudit().analyze(program_of(node)).operations
    assert operation.target == target
    assert operation.details == {"sql_type": "COMMIT", "sql_text": "COMMIT", **details}
    assert not details.get("tables") or operation.details["tables"] is not node.tables


def test_open_takes_each_files_own_mode():
    program = parse("OPEN INPUT A B OUTPUT C I-O D EXTEND E.\nGOBACK.")
    assert [(op.operation, op.direction, op.target) for op in FileAudit().analyze(program).operations] == [
        ("OPEN INPUT", "INPUT", "A"),
        ("OPEN INPUT", "INPUT", "B"),
        ("OPEN OUTPUT", "OUTPUT", "C"),
        ("OPEN I-O", "BIDIRECTIONAL", "D"),
        ("OPEN EXTEND", "OUTPUT", "E"),
    ]


@pytest.mark.parametrize(
    "statement, expected",
    [
        ("READ IN-FILE NEXT RECORD", ("READ", "INPUT", [], "IN-FILE", {"access_mode": "NEXT"})),
        ("WRITE OUT-REC", ("WRITE", "OUTPUT", ["OUT-REC"], "OUT-FILE", {"from_clause": None})),
        ("DELETE IN-FILE RECORD", ("DELETE", "OUTPUT", [], "IN-FILE", {})),
        ("START IN-FILE KEY > WS-A", ("START", "INPUT", [], "IN-FILE", {"key_condition": "GREATER"})),
        ("UNLOCK IN-FILE RECORD", ("UNLOCK", "BIDIRECTIONAL", [], "IN-FILE", {"record_scope": "RECORD"})),
        ("ACCEPT WS-A", ("ACCEPT", "INPUT", ["WS-A"], None, {"from_source": None})),
        ("DISPLAY WS-A", ("DISPLAY", "OUTPUT", ["WS-A"], None, {"output_device": None})),
    ],
)
def test_file_and_console_statements(statement, expected):
    (operation,) = FileAudit().analyze(parse(f"{statement}.", **FILES)).operations
    assert (operation.operation, operation.direction, operation.variables, operation.target, operation.details) == (
        expected
    )


@pytest.mark.parametrize(
    "statement_mode, files, expected",
    [
        (None, {}, [("OPEN UNKNOWN", "INPUT", "UNKNOWN"), ("OPEN UNKNOWN", "INPUT", "UNKNOWN")]),
        ("OUTPUT", {"B": "I-O"}, [("OPEN OUTPUT", "OUTPUT", "OUTPUT"), ("OPEN I-O", "BIDIRECTIONAL", "I-O")]),
    ],
)
def test_an_open_without_a_mode_of_its_own(statement_mode, files, expected):
    node = IOOpenStatement(HERE)
    for name in ("A", "B"):
        node.add_file(name, files.get(name))
    if statement_mode:
        node.set_open_mode(statement_mode)
    report = FileAudit().analyze(program_of(node, IOOpenStatement(HERE)))
    assert [(op.operation, op.direction, op.details["open_mode"]) for op in report.operations] == expected


def test_the_report_counts_only_its_own_words():
    odd = IOOperation("ELSEWHERE", "X", "SIDEWAYS")
    report = IOLogReport("P", [IOOperation("CALL", "CALL X", "INPUT"), odd])
    assert report.to_dict()["summary"] == {
        "total": 2,
        "inputs": 1,
        "outputs": 0,
        "bidirectional": 0,
        "by_category": {"CALL": 1, "ENTRY": 0, "SQL": 0, "FILE-IO": 0, "CONSOLE-IO": 0},
    }
    assert odd.to_dict() == {
        "category": "ELSEWHERE",
        "operation": "X",
        "direction": "SIDEWAYS",
        "variables": [],
        "target": None,
        "line": None,
        "details": {},
    }
    assert odd.to_dict()["variables"] is odd.variables and odd.variables is not IOOperation("A", "B", "C").variables
    report.inputs.clear()
    assert len(report.operations) == 2


def test_an_empty_program_gives_an_empty_report_in_json():
    report = FileAudit().analyze(program_of(name=None))
    assert report.to_json() == report.to_json(2) == json.dumps(report.to_dict(), indent=2)
    assert json.loads(report.to_json(4)) == {
        "program_name": None,
        "operations": [],
        "summary": {
            "total": 0,
            "inputs": 0,
            "outputs": 0,
            "bidirectional": 0,
            "by_category": dict.fromkeys(["CALL", "ENTRY", "SQL", "FILE-IO", "CONSOLE-IO"], 0),
        },
    }
    assert report.to_json(4).splitlines()[1] == '    "program_name": null,'


def test_a_second_run_leaves_the_first_report_alone():
    audit = FileAudit()
    first = audit.analyze(program_of(call()))
    second = audit.analyze(program_of())
    assert (len(first.operations), len(second.operations)) == (1, 0)
    assert first.to_json(0).isascii()


def test_a_collector_can_be_replaced_in_a_subclass():
    class WithoutCalls(FileAudit):
        def _collect_call_operations(self, statements):
            self._operations.append(IOOperation("CALL", "hidden", "INPUT"))

    report = WithoutCalls().analyze(program_of(call(), sql(SELECT, "SELECT 1")))
    assert [op.operation for op in report.operations] == ["hidden", "SELECT"]


@pytest.mark.parametrize("argument", [None, "PROGRAM", IOOpenStatement(HERE)])
def test_only_a_program_is_analysed(argument):
    with pytest.raises(TypeError):
        FileAudit().analyze(argument)

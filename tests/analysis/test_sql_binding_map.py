import json

import pytest
from cobol import parse
from fernwick.analysis import HostVariableResolver
from fernwick.analysis.sql_binding_map import HostVariableInfo, HostVarResolutionReport
from fernwick.models.data_items import CobolDataItem
from fernwick.models.program import CobolProgram
from fernwick.models.sql_statements import DB2ColumnDefinition, DeclareTableStatement, ExecSQLStatement
from trees import HERE, Node, program_of

DCLGEN = """
01 WS-ID PIC S9(9) COMP.
01 WS-REC.
   05 FILLER PIC X.
   05 WS-NAME PIC X(30).
01 filler.
   05 ws-dept PIC X(4) USAGE DISPLAY.
EXEC SQL DECLARE EMP TABLE
    (EMP_ID INTEGER NOT NULL,
     NAME CHAR(30),
     SALARY DECIMAL(9, 2))
END-EXEC.
"""


def test_host_variables_of_parsed_sql_resolve_to_data_items_and_columns():
    program = parse(
        """
        MAIN.
            EXEC SQL SELECT NAME INTO :ws-name FROM EMP WHERE EMP_ID = :WS-ID END-EXEC.
            EXEC SQL UPDATE EMP SET SALARY = :SALARY, DEPT = :WS-DEPT WHERE EMP_ID = :ws-id END-EXEC.
            EXEC SQL DELETE FROM EMP WHERE NAME = :WS-MISSING OR NAME = :ws-missing END-EXEC.
        """,
        data=DCLGEN,
    )
    select, update, delete = program.find_statements("EXEC-SQL")
    report = HostVariableResolver().resolve(program)

    assert list(report.resolved) == ["WS-NAME", "WS-ID", "SALARY", "WS-DEPT"]
    assert report.resolved["WS-ID"].sql_statements == [select, update]
    assert report.resolved["WS-NAME"].data_item is program.find_data_items("WS-NAME", None)[0]
    assert report.unresolved == {"WS-MISSING"}
    salary = report.resolved["SALARY"]
    assert (salary.picture, salary.usage, salary.data_item) == ("S9(7)V9(2)", "COMP-3", None)
    assert report.to_dict() == {
        "resolved_count": 4,
        "unresolved_count": 1,
        "collision_count": 0,
        "resolved": {
            "WS-NAME": info_map("WS-NAME", "X(30)", "DISPLAY", True, None, 1),
            "WS-ID": info_map("WS-ID", "S9(9)", "COMP", True, None, 2),
            "SALARY": info_map("SALARY", "S9(7)V9(2)", "COMP-3", False, salary.db2_column.to_dict(), 1),
            "WS-DEPT": info_map("WS-DEPT", "X(4)", "DISPLAY", True, None, 1),
        },
        "unresolved": ["WS-MISSING"],
        "declare_tables": {"EMP": report.declare_tables["EMP"].to_dict()},
        "column_name_collisions": {},
    }
    assert delete not in report.resolved["WS-ID"].sql_statements
    json.dumps(report.to_dict())


def info_map(name, picture, usage, has_data_item, column, count):
    return {
        "name": name,
        "picture": picture,
        "usage": usage,
        "has_data_item": has_data_item,
        "db2_column": column,
        "sql_statement_count": count,
    }


def sql(*host_variables):
    node = ExecSQLStatement(HERE)
    node.host_variables = list(host_variables)
    return node


def declare(table, *columns):
    node = DeclareTableStatement(HERE)
    node.table_name = table
    node.columns = [DB2ColumnDefinition(name, cobol_picture=f"X({i})") for i, name in enumerate(columns, 1)]
    return node


def item(name, level=1, picture=None, usage="DISPLAY"):
    node = CobolDataItem(name, level, HERE)
    node.picture, node.usage = picture, usage
    return node


def test_a_data_item_gives_the_type_and_the_column_is_kept_beside_it():
    group = item("WS-GROUP")
    group.add_child(item("EMP_ID", 5, "9(4)", None))
    statement = sql("EMP_ID", "emp_id", "WS-GROUP", "NAME")
    report = HostVariableResolver().resolve(Node("Root", group, declare("EMP", "EMP_ID", "NAME"), statement))
    emp_id, whole, name = (report.resolved[key] for key in ("EMP_ID", "WS-GROUP", "NAME"))
    # The item's usage is taken as it is, even when it has none.
    assert (emp_id.picture, emp_id.usage, emp_id.db2_column.name) == ("9(4)", None, "EMP_ID")
    assert emp_id.sql_statements == [statement]
    assert (whole.picture, whole.to_dict()["has_data_item"], whole.db2_column) == (None, True, None)
    assert (name.picture, name.usage, name.data_item) == ("X(2)", "DISPLAY", None)


def test_declarations_collide_by_column_and_the_first_definition_wins():
    first, other, again = declare("EMP", "ID", "NAME"), declare("dept", "ID"), declare("EMP", "ID")
    nameless = declare("", "ID", "GHOST")
    resolver = HostVariableResolver()
    report = resolver.resolve(Node("Root", first, other, nameless, again, sql("ID", "GHOST")))

    assert list(report.declare_tables.items()) == [("EMP", again), ("DEPT", other)]
    assert report.column_name_collisions == {"ID": ["EMP", "DEPT", "EMP"]}
    assert report.to_dict()["column_name_collisions"] == {"ID": ["DEPT", "EMP", "EMP"]}
    assert report.to_dict()["collision_count"] == 1
    assert report.resolved["ID"].db2_column is first.columns[0]
    assert report.unresolved == {"GHOST"}
    assert list(resolver.get_column_index()) == ["ID", "NAME"]


def test_the_first_data_item_of_a_name_wins_and_filler_is_passed_over():
    outer, inner = program_of(sql("WS-X", " WS-PAD", "WS-PAD")), program_of(name="INNER")
    first, second, padded = item("WS-X", picture="X"), item("ws-x", picture="9"), item("  ws-pad ", picture="X")
    filler = item("Filler")
    filler.add_child(item("WS-UNDER", 5, "X"))
    for node in (first, padded, filler):
        outer.add_child(node)
    inner.add_child(second)
    outer.add_contained_program(inner)

    resolver = HostVariableResolver()
    report = resolver.resolve(outer)
    assert report.resolved["WS-X"].data_item is first
    assert list(resolver.get_symbol_table()) == ["WS-X", "WS-PAD", "WS-UNDER"]
    # Data-item names are trimmed, those of host variables taken whole.
    assert (list(report.resolved), report.unresolved) == (["WS-X", "WS-PAD"], {" WS-PAD"})


def test_a_run_starts_afresh_and_hands_out_copies():
    resolver = HostVariableResolver()
    assert (resolver.get_symbol_table(), resolver.get_column_index()) == ({}, {})
    program = program_of(sql("WS-A"))
    program.add_child(item("WS-A", picture="X"))
    first = resolver.resolve(program)
    resolver.get_symbol_table().clear()
    assert list(resolver.get_symbol_table()) == ["WS-A"]

    second = resolver.resolve(program_of(sql("WS-A")))
    assert (list(first.resolved), first.unresolved) == (["WS-A"], set())
    assert (second.resolved, second.unresolved, resolver.get_symbol_table()) == ({}, {"WS-A"}, {})


def test_the_passes_can_be_run_one_by_one():
    resolver, report = HostVariableResolver(), HostVarResolutionReport()
    statement = sql("WS-A", "WS-A")
    tree = Node("Root", item("WS-A", picture="X"), statement)
    resolver._build_symbol_table(tree)
    resolver._resolve_host_vars(tree, report)
    resolver._resolve_one("ws-a", statement, report)
    assert report.resolved["WS-A"].sql_statements == [statement]
    assert report.resolved["WS-A"] == HostVariableInfo(
        "WS-A", "X", data_item=resolver.get_symbol_table()["WS-A"], sql_statements=[statement]
    )


def test_an_object_of_the_wrong_kind_is_refused():
    with pytest.raises(TypeError):
        HostVariableResolver().resolve(None)
    with pytest.raises(TypeError):
        HostVariableResolver().resolve(program_of(sql("OK", 7)))
    assert HostVariableResolver().resolve(CobolProgram(None, HERE)).to_dict()["resolved"] == {}

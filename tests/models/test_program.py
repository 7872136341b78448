import json

import pytest
from cobol import parse
from fernwick.models.data_items import CobolDataItem
from fernwick.models.node_core import SourceLocation
from fernwick.models.program import (
    CobolDivision,
    CobolFileDescription,
    CobolProcedure,
    CobolProgram,
    CobolSection,
)
from fernwick.models.statements import (
    CallStatement,
    EntryStatement,
    EvaluateStatement,
    IfStatement,
    MoveStatement,
    SearchStatement,
    WhenClause,
)
from fernwick.plugins import SerializationConfig
from trees import HERE, paragraph, program_of, statement, types


def with_divisions(*names, program_name="P"):
    program = CobolProgram(program_name, HERE)
    for name in names:
        program.add_division(CobolDivision(name, HERE))
    return program


def test_a_procedure_division_without_sections_shows_its_paragraphs():
    division = CobolDivision("PROCEDURE", HERE)
    division.add_statement(first := statement("A"))
    assert division.sections is division.paragraphs
    assert (first.section_name, first.division_name) == ("MAIN", "PROCEDURE")
    old, new = CobolSection("MAIN", HERE), CobolSection("MAIN", HERE)
    for procedure in (old, "ignored", new, paragraph("LAST")):
        division.add_procedure(procedure)
    assert division.sections == [new] and old.parent is division and isinstance(new, CobolProcedure)
    assert division.get_section_by_name("MAIN") is new and not division.has_section("LAST")
    assert division.get_section_by_name("LAST") is division.paragraphs[1]
    assert list(division.to_dict()) == [
        "node_type",
        "division_name",
        "location",
        "sections",
        "paragraphs",
        "metadata",
    ]


def test_data_items_and_procedures_are_found_by_pattern():
    program = with_divisions("DATA", "PROCEDURE")
    record = CobolDataItem("WS-REC", 1, HERE)
    record.add_child(CobolDataItem("ws-field", 5, HERE))
    for item in (record, CobolDataItem("WS-ALIAS", 66, HERE)):
        program.data_division.add_data_item(item)
    section = CobolSection("S1", HERE)
    section.add_paragraph(paragraph("P2"))
    program.procedure_division.add_paragraph(paragraph("P1"))
    program.procedure_division.add_section(section)

    assert [item.name for item in program.get_data_items()] == ["WS-REC", "WS-ALIAS", "ws-field"]
    assert [item.name for item in program.find_data_items("WS-*", level=1)] == ["WS-REC"]
    assert [each["name"] for each in record.parent.to_dict()["renames_items"]] == ["WS-ALIAS"]
    assert [each.section_name for each in program.get_procedures()] == ["S1", "P1", "P2"]
    assert program.find_procedures("SECTION") == [section]
    assert program.find_procedures("PARAGRAPH", "?2") == section.paragraphs


def test_statements_are_collected_once_each_in_source_order():
    branch = IfStatement(HERE)
    branch.add_then_statement(statement("A"))
    branch.add_else_statement(statement("B", "WS-AMOUNT"))
    branch.on_exception = [statement("UNATTACHED"), branch.then_statements[0]]
    evaluate, when = EvaluateStatement(HERE), WhenClause([], HERE)
    when.add_statement(statement("C"))
    evaluate.set_default_when(when)
    program = program_of(branch, evaluate)

    collected = program.get_all_statements()
    assert types(collected) == ["IF", "A", "B", "UNATTACHED", "EVALUATE", "C"]
    assert types(program.find_statements_using_variable("WS-A")) == types(program.find_statements("B")) == ["B"]
    when.add_statement(statement("LATE"))
    assert program.find_statements() is collected
    program.add_contained_program(program_of(statement("INNER")))
    assert types(program.get_all_statements())[-2:] == ["LATE", "INNER"]
    assert types(program.get_nodes_in_division("PROCEDURE", "Paragraph")) == ["Paragraph"] * 2


def test_branch_lists_are_collected_as_they_stand():
    # A statement in a list of branches counts as one; a WHEN node counts through its children, and a SEARCH
    # branch, a map, not at all.
    evaluate, when = EvaluateStatement(HERE), WhenClause([], HERE)
    evaluate.when_clauses.append(statement("STRAIGHT"))
    when.statements.append(statement("LISTED"))
    evaluate.add_when_clause(when)
    own = statement("OWN")
    own.when_clauses, own.default_when = [statement("OWN-WHEN")], statement("OWN-DEFAULT")
    search = SearchStatement(HERE)
    search.add_when_clause("K = 1", [statement("ADOPTED")])
    search.when_clauses.append({"condition": "K = 2", "statements": [statement("MAPPED")]})
    collected = program_of(evaluate, own, search).get_all_statements()
    assert types(collected) == ["EVALUATE", "STRAIGHT", "OWN", "OWN-WHEN", "OWN-DEFAULT", "SEARCH", "ADOPTED"]


def call(name, *values):
    node = CallStatement(HERE)
    node.set_called_program(name, is_dynamic=bool(values))
    node.set_possible_values(list(values))
    return node


def test_detection_queries():
    entry = EntryStatement(HERE)
    entry.entry_name = "dlitcbl"
    calls = [call("cbltdli"), call("'ceeDate'"), call("WS-PGM", "X", "CEE3ABD"), call("WS-PGM", "X")]
    calls[1].add_using_parameter("WS-AIBTDLI-PARMS", "REFERENCE")
    calls[3].add_using_parameter("'AIBTDLI'", "REFERENCE")
    program = program_of(statement("EXEC-SQL"), statement("exec-cics"), entry, *calls, call("WS-DLI", "CBLTDLI"))
    assert program.has_sql() and not program.has_cics()
    assert program.has_ims() and program.get_ims_statements() == []
    assert program.get_ims_interface_calls() == [calls[0], calls[3], program.get_all_statements()[-1]]
    assert program.get_le_callable_service_calls() == calls[1:3]
    # CALLs on one name share the list of its values, which is searched once for all of them.
    shared = [call("WS-PGM", *(f"P{i}" for i in range(1_000)), "CEEDATE") for _ in range(3)]
    for other in shared[1:]:
        other.possible_values = shared[0].possible_values
    assert program_of(*shared, call("WS-PGM", "X")).get_le_callable_service_calls() == shared

    class Entryless(CobolProgram):
        def get_entry_statements(self):
            return []

    assert not program_of(entry, kind=Entryless).has_ims()


@pytest.mark.parametrize(
    ("procedure", "expected"),
    [
        # A data name that holds the interface's name: the interface is one word of it.
        ("CALL WS-CBLTDLI USING FUNC PCB.", True),
        ("CALL DLI-AIBTDLI-PGM USING FUNC.", True),
        ("CALL 'cbltdli' USING FUNC.", True),
        ("CALL WS-CBLTDLIX USING FUNC.", False),
        ("CALL 'LOGGER' USING WS-AIBTDLI-PARMS.", False),
        ("MOVE 'CBLTDLI' TO WS-CBLTDLI.", False),
    ],
)
def test_an_ims_call_by_its_name_alone(procedure, expected):
    data = (
        "01 WS-CBLTDLI PIC X(8). 01 WS-CBLTDLIX PIC X(8). 01 DLI-AIBTDLI-PGM PIC X(8). 01 FUNC PIC X(4). 01 PCB PIC X."
    )
    program = parse(procedure, data=data + " 01 WS-AIBTDLI-PARMS PIC X.")
    assert program.uses_ims_interface() == expected
    assert len(program.get_ims_interface_calls()) == expected


def test_intrinsic_functions_that_decide():
    program = parse(
        """IF FUNCTION LENGTH (A) > 1 CONTINUE END-IF
        EVALUATE FUNCTION UPPER-CASE (A) WHEN FUNCTION LOWER-CASE (A) CONTINUE END-EVALUATE
        PERFORM UNTIL FUNCTION MOD (N 2) = 0 ADD 1 TO N END-PERFORM
        PERFORM P VARYING N FROM FUNCTION MIN (N 3) BY 1 UNTIL N > FUNCTION MAX (N 3)
        SEARCH T WHEN E (I) = FUNCTION ORD ('A') CONTINUE END-SEARCH.
        P. EXIT.""",
        data="01 A PIC X(4). 01 N PIC 9. 01 T. 05 E PIC 9 OCCURS 3 INDEXED BY I.",
    )
    assert program.get_intrinsic_function_usages() == ["LENGTH", "UPPER-CASE", "LOWER-CASE", "MOD", "MIN", "MAX", "ORD"]


@pytest.mark.parametrize(
    ("source", "names"),
    [
        ("function length(function trim(ws-x))", ["LENGTH", "TRIM"]),
        ("FUNCTIONCURRENT-DATE", ["CURRENT-DATE"]),
        ("FUNCTION MAX('A') + FUNCTION MAX(C D)", ["MAX", "MAX"]),
        ("MYFUNCTIONAL", []),
        ("WS-FUNCTION CODE", []),
        ("'BAD FUNCTION CODE'", []),
        ("FUNCTION 9X", []),
    ],
)
def test_intrinsic_functions(source, names):
    move = MoveStatement(HERE)
    move.set_source(source)
    assert program_of(move).get_intrinsic_function_usages() == names


def test_validation_messages():
    assert with_divisions().validate().errors == ["Missing required IDENTIFICATION DIVISION"]
    result = with_divisions("PROCEDURE", "OTHER", "DATA", "IDENTIFICATION", program_name="").validate()
    assert result.errors == ["Missing PROGRAM-ID in IDENTIFICATION DIVISION"]
    assert result.warnings == [
        "Divisions not in standard order. Found: ['PROCEDURE', 'DATA', 'IDENTIFICATION'], "
        "Expected: ['IDENTIFICATION', 'DATA', 'PROCEDURE']",
        "PROCEDURE DIVISION is empty",
        "DATA DIVISION has no sections",
    ]


def test_the_document_and_what_is_read_back():
    last = statement("A")
    last.location = SourceLocation(40, 12)
    program = program_of(last)
    program.add_contained_program(program_of(statement("B"), name="INNER"))
    program.set_metadata("parser_version", "2")
    program.set_metadata("owner", "Zoë")

    document = json.loads(program.to_json())
    assert list(document) == [
        "node_type",
        "program_name",
        "divisions",
        "contained_programs",
        "location",
        "metadata",
    ]
    assert document["metadata"] == {
        "statistics": {
            "total_lines": 40,
            "data_item_count": 0,
            "procedure_count": 2,
            "statement_count": 2,
            "division_count": 1,
        },
        "parser_version": "2",
        "created_at": "2024-01-01T00:00:00Z",
        "owner": "Zoë",
        "source_locations": True,
    }
    bare = program.to_dict(SerializationConfig(include_source_locations=False, include_metadata=False))
    assert list(bare["contained_programs"][0]) == ["node_type", "program_name", "divisions"]
    assert program.to_json(4) == json.dumps(document, indent=4)

    back = CobolProgram.from_json(program.to_json())
    assert (back.program_name, back.location, back.metadata) == ("P", HERE, {"owner": "Zoë"})
    assert back.procedure_division.location == HERE and back.get_all_statements() == []


def test_statistics_take_any_line_that_json_gives():
    for line, last in [(2**64, 2**64), (None, 1)]:
        moved = statement("MOVE")
        moved.location = SourceLocation(line, 1)
        program = program_of(moved)
        assert json.loads(program.to_json())["metadata"]["statistics"]["total_lines"] == last
    program = CobolProgram.from_json('{"location": {"line": 2.0, "column": 1}}')
    assert repr(program.get_statistics()["total_lines"]) == "2.0"


@pytest.mark.parametrize(
    ("text", "error"),
    [
        ("[]", TypeError),
        ('{"divisions": null}', TypeError),
        ('{"location": {"line": 1}}', KeyError),
        ("{", ValueError),
    ],
)
def test_malformed_documents(text, error):
    with pytest.raises(error):
        CobolProgram.from_json(text)


def test_a_file_description_writes_only_the_clauses_it_has():
    file = CobolFileDescription("F", HERE)
    base = file.to_dict()
    file.set_block_contains(10, unit="RECORDS")
    file.set_block_contains(min_count=2, max_count=8)
    file.set_record_contains(min_count=20, max_count=200, depending_on="LEN")
    file.set_linage(0)
    file.set_code_set("", "A")
    file.set_recording_mode("v")
    file.set_external()
    assert base["record_type"] == "FD"
    assert {key: value for key, value in file.to_dict().items() if key not in base} == {
        "block_contains": {"count": 10, "unit": None},
        "record_contains": {"min": 20, "max": 200, "depending_on": "LEN"},
        "linage": {"value": 0, "footing": None, "top": None, "bottom": None},
        "recording_mode": "V",
        "is_external": True,
    }

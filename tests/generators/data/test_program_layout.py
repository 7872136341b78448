import pytest
from cobol import parse, source
from fernwick import parse_cobol
from fernwick.generators.data.program_layout import ProgramLayoutIndex

FILES = """
    FD  CUST-FILE.
    01  CUST-REC.
        05  CUST-ID          PIC X(6).
        05  CUST-STATE       PIC X.
            88  IS-ACTIVE    VALUE 'A' 'B'.
            88  IS-CLOSED    VALUE 'X' THRU 'Z'.
        05  FILLER.
            10  CUST-BAL     PIC S9(7)V99 COMP-3 OCCURS 12.
    SD  SORT-WORK.
    01  SORT-REC             PIC X(20).
"""
DATA = """
    01  WS-REC.
        05  CUST-ID          PIC X(6).
        05  WS-COUNT         PIC 9(4) COMP.
    01  WS-FLAG              PIC X.
    77  WS-TOTAL             PIC 9(9).
    COPY CUSTCOPY.
    LINKAGE SECTION.
    01  LK-AREA.
        05  LK-CODE          PIC XX.
    01  LK-SECOND            PIC X.
"""
SELECT = """
    SELECT CUST-FILE ASSIGN TO CUSTIN ORGANIZATION IS INDEXED
        ACCESS MODE IS DYNAMIC RECORD KEY IS CUST-ID OF CUST-REC FILE STATUS IS WS-FLAG.
"""


@pytest.fixture(scope="module")
def index():
    return ProgramLayoutIndex(parse("GOBACK.", data=DATA, files=FILES, select=SELECT))


@pytest.mark.parametrize(
    ("reference", "qualified"),
    [
        ("ws-count", "WS-REC.WS-COUNT"),
        ("CUST-ID OF CUST-REC", "CUST-REC.CUST-ID"),
        ("CUST-ID IN WS-REC", "WS-REC.CUST-ID"),
        ("CUST-BAL (3)", "CUST-REC.CUST-BAL"),
        ("CUST-BAL(WS-COUNT) OF CUST-REC", "CUST-REC.CUST-BAL"),
        ("IS-ACTIVE OF CUST-STATE OF CUST-REC", "CUST-REC.CUST-STATE.IS-ACTIVE"),
        ("WS-TOTAL", "WS-TOTAL"),
        ("CUST-ID", None),  # two records hold one
        ("CUST-ID OF WS-COUNT", None),
        ("WS-COUNT OF CUST-REC", None),
        ("CUST-STATE (1:1)", None),  # a part of a field is no constraint on it
        ("WS-REC", None),  # a group
        ("'WS-FLAG'", None),
        ("NOWHERE", None),
        ("", None),
    ],
)
def test_resolve(index, reference, qualified):
    field = index.resolve(reference)
    assert (field and field.spec.qualified_name) == qualified


def test_what_a_resolved_field_tells(index):
    field = index.resolve("is-closed")
    assert (field.record.name, field.spec.name, field.spec.path) == (
        "CUST-REC",
        "IS-CLOSED",
        ("CUST-REC", "CUST-STATE", "IS-CLOSED"),
    )
    assert field.spec.condition_values == ("X THRU Z",)
    assert index.resolve("IS-ACTIVE").spec.condition_values == ("A", "B")
    assert hash(field) == hash(index.resolve("IS-CLOSED OF CUST-REC"))
    assert index.resolve("CUST-STATE").spec.condition_values == ()


def test_records_and_files(index):
    assert index.record_named("ws-rec").name == "WS-REC"
    assert index.record_named("WS-FLAG").name == "WS-FLAG"
    assert index.record_named("WS-COUNT") is None
    assert [r.name for r in index.records_for_file("cust-file")] == ["CUST-REC"]
    assert [r.name for r in index.records_for_file("SORT-WORK")] == ["SORT-REC"]
    assert index.records_for_file("NONE") == []
    facts = index.file_facts("Cust-File")
    assert (facts.organization, facts.access_mode, facts.file_status_field) == ("INDEXED", "DYNAMIC", "WS-FLAG")
    assert index.file_facts("SORT-WORK") is None
    assert [r.name for r in index.linkage_records()] == ["LK-AREA", "LK-SECOND"]
    assert [c.name for c in index.linkage_records()[0].get_all_children()] == ["LK-CODE"]


def test_unexpanded_members_are_named(index):
    assert len(index.unresolved) == 1 and "CUSTCOPY" in index.unresolved[0]


def test_a_program_without_data_and_what_is_no_program():
    empty = ProgramLayoutIndex(parse("GOBACK."))
    assert (empty.resolve("X"), empty.record_named("X"), empty.unresolved, empty.linkage_records()) == (
        None,
        None,
        [],
        [],
    )
    assert repr(empty) == "ProgramLayoutIndex(program='SAMPLE', names=0, files=0)"
    # With a parse result in place of its tree, an index would silently know nothing.
    for wrong, given in [(None, "NoneType"), (5, "int"), (parse_cobol(source("GOBACK.")), "ParseResult")]:
        with pytest.raises(TypeError, match=f"argument 'program' must be CobolProgram, not {given}"):
            ProgramLayoutIndex(wrong)


def test_an_item_among_its_own_children():
    program = parse(data="01 A.\n    05 B PIC X.")
    record = program.get_division("DATA").sections[0].data_items[0]
    record.children.append(record)
    with pytest.raises(RecursionError):
        ProgramLayoutIndex(program)

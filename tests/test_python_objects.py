"""Reports, nodes and errors behave as a Python user expects: reports travel between processes, reprs
name their object, JSON can be compact, every error can be shown and a wrong argument is named."""

import copy
import json
import pickle
import re
from concurrent.futures import ProcessPoolExecutor

import pytest
from cobol import parse, source
from fernwick import ParseError, parse_cobol
from fernwick.analysis import (
    AccessGridGenerator,
    ConstraintExtractor,
    EdgeCensusAnalyzer,
    FileAudit,
    FileOrderAnalyzer,
    HostVariableResolver,
    ProgramFlowAnalyzer,
    RedundancyAnalyzer,
)
from fernwick.generators.data.program_layout import ProgramLayoutIndex
from fernwick.generators.flowchart import FlowchartOptions
from fernwick.preprocess import CopybookLocator, CopybookNotFoundError, CopybookSearchPath

DATA = """
    01  CARD.
        05  CARD-HOURS  PIC 9(3).
        05  CARD-ID     PIC X(6).
    EXEC SQL DECLARE HR.EMP TABLE (EMP_ID CHAR(6) NOT NULL) END-EXEC.
"""
FILES = """
    FD  CARD-FILE.
    01  CARD-REC PIC X(9).
"""
SELECT = "SELECT CARD-FILE ASSIGN TO CARDS."
PROCEDURE = """
    MAIN-LINE.
        OPEN INPUT CARD-FILE.
        READ CARD-FILE INTO CARD AT END GOBACK.
        IF CARD-HOURS > 40 PERFORM PAY-MORE.
        EXEC SQL SELECT EMP_ID INTO :CARD-ID FROM HR.EMP WHERE EMP_ID = :CARD-ID END-EXEC.
        CLOSE CARD-FILE.
        GOBACK.
    PAY-MORE.
        DISPLAY CARD-ID.
"""


def reports(program):
    index = ProgramLayoutIndex(program)
    census = EdgeCensusAnalyzer().analyze(program, index)
    return {
        "census": census,
        "constraints": ConstraintExtractor().extract(program, index, census),
        "host variables": HostVariableResolver().resolve(program),
        "access grid": AccessGridGenerator().analyze(program),
        "file audit": FileAudit().analyze(program),
        "file order": FileOrderAnalyzer().analyze(program),
        "flow": ProgramFlowAnalyzer().analyze(program),
        "redundancy": RedundancyAnalyzer().analyze(program),
    }


def program():
    return parse(PROCEDURE, data=DATA, files=FILES, select=SELECT)


def analysed(text):
    """What a worker process sends back: every report of the program."""
    return reports(parse_cobol(text).ast)


TRAVELS = {
    "pickled": lambda report: pickle.loads(pickle.dumps(report)),
    "deep copy": copy.deepcopy,
    "copy": copy.copy,
}


@pytest.mark.parametrize("name", list(reports(program())))
def test_every_report_pickles_and_copies(name):
    report = reports(program())[name]
    for travel in TRAVELS.values():
        travelled = travel(report)
        assert type(travelled) is type(report) and travelled.to_dict() == report.to_dict()
        assert travelled == report and report == travelled


def first_constraint(report):
    return report.branches[0].arms["THEN"][0]


# Something that a report says through a node that it holds, changed in a copy of the report.
CHANGES = {
    "the data item of a constraint": ("constraints", lambda r: setattr(first_constraint(r).field.item, "picture", "X")),
    "an item below the record of a constraint": (
        "constraints", lambda r: setattr(first_constraint(r).field.record.children[1], "name", "OTHER")),
    "the annotations of a data item": (
        "constraints", lambda r: first_constraint(r).field.record.set_metadata("seen", True)),
    "the children of a record": ("constraints", lambda r: first_constraint(r).field.record.remove_child(
        first_constraint(r).field.record.children[0])),
    "the data item of a host variable": ("host variables", lambda r: setattr(r.resolved["CARD-ID"].data_item, "usage",
                                                                             "COMP")),
    "a statement of a host variable": (
        "host variables", lambda r: setattr(r.resolved["CARD-ID"].sql_statements[0], "sql_text", "SELECT 1")),
    "a column of a declared table": (
        "host variables", lambda r: setattr(r.declare_tables["HR.EMP"].columns[0], "nullable", True)),
}  # fmt: skip


@pytest.mark.parametrize("travel", ["pickled", "deep copy"])
@pytest.mark.parametrize("change", CHANGES)
def test_a_report_that_travels_equals_what_it_says(change, travel):
    name, make_change = CHANGES[change]
    report = reports(program())[name]
    travelled = TRAVELS[travel](report)
    assert travelled == report
    make_change(travelled)
    assert travelled != report and report != travelled
    assert TRAVELS[travel](travelled) == travelled


def test_a_constraint_that_travels_hashes_as_it_did():
    constraint = first_constraint(reports(program())["constraints"])
    travelled = pickle.loads(pickle.dumps(constraint))
    assert travelled.field.item is not constraint.field.item
    assert hash(travelled) == hash(constraint) and len({constraint, travelled, copy.deepcopy(constraint)}) == 1


def test_the_nodes_a_report_holds_travel_as_copies_of_their_items():
    constraint = reports(program())["constraints"].branches[0].arms["THEN"][0]
    field = pickle.loads(pickle.dumps(constraint)).field
    # The item is a copy of the record's own entry, and the record lost its parent, not its children.
    assert (field.item.name, field.item.picture, field.record.name) == ("CARD-HOURS", "9(3)", "CARD")
    assert field.item.parent is field.record and field.record.parent is None
    assert field.item in field.record.children and field.item is not constraint.field.item
    with pytest.raises(TypeError, match="cannot be copied shallowly"):
        copy.copy(field.record)
    assert len(field.record.children) == 2
    info = copy.deepcopy(reports(program())["host variables"]).resolved["CARD-ID"]
    assert info.data_item.name == "CARD-ID" and [s.sql_type for s in info.sql_statements] == ["SELECT"]


def test_reports_come_back_from_worker_processes():
    with ProcessPoolExecutor(max_workers=1) as pool:
        back = pool.submit(analysed, source(PROCEDURE, data=DATA, files=FILES, select=SELECT)).result()
    assert {name: report.to_dict() for name, report in back.items()} == {
        name: report.to_dict() for name, report in reports(program()).items()
    }
    assert back == reports(program())


def test_reprs_name_their_object():
    tree = program()
    paragraph = tree.find_procedures("PARAGRAPH")[0]
    # The program and its divisions, sections and paragraphs keep the plain form; a data item names itself.
    assert repr(paragraph) == "CobolParagraph(type=Paragraph, location=Line 19, Column 5, children=6)"
    assert repr(tree).startswith("CobolProgram(type=Program, location=")
    assert repr(tree.get_division("DATA")).startswith("CobolDivision(type=Division, ")
    assert repr(tree.get_division("DATA").sections[0]).startswith("CobolSection(type=Section, ")
    assert repr(tree.get_data_items()[1]).startswith("CobolDataItem(name='CARD', type=DataItem,")
    assert repr(ProgramLayoutIndex(tree)) == "ProgramLayoutIndex(program='SAMPLE', names=4, files=1)"
    [error] = parse_cobol(source("MOVE.")).errors
    assert repr(error) == f"ParseError({error.message!r}, line_number=5, column=9)"
    assert repr(ParseError("No way")) == "ParseError('No way', line_number=None, column=None)"


def test_indent_none_gives_compact_json():
    tree = program()
    grid, audit = AccessGridGenerator().analyze(tree), FileAudit().analyze(tree)
    paragraph = tree.find_procedures("PARAGRAPH")[0]
    for thing, default in [(tree, 2), (grid, 2), (audit, 2), (paragraph, None)]:
        compact = thing.to_json(indent=None)
        assert "\n" not in compact and json.loads(compact) == json.loads(thing.to_json())
        assert thing.to_json() == json.dumps(json.loads(compact), indent=default)
    assert tree.to_json(4) == json.dumps(json.loads(tree.to_json()), indent=4)


def test_every_copybook_error_can_be_shown():
    for directories in [None, 5, ["a", "b"]]:
        text = str(CopybookNotFoundError("X", directories, ["Y"]))
        assert "'X'" in text and "did you mean 'Y'" in text
    with pytest.raises(TypeError, match="search_config: fernwick.preprocess.models.CopybookSearchPath"):
        CopybookLocator(None)


@pytest.mark.parametrize(
    ("make", "message"),
    [
        (lambda: CopybookSearchPath(max_file_size=1.5), "argument 'max_file_size' must be int, not float"),
        (lambda: CopybookSearchPath(case_sensitive="yes"), "argument 'case_sensitive' must be bool, not str"),
        (lambda: CopybookSearchPath(directories="x"), "argument 'directories' must be list, not str"),
        (lambda: CopybookSearchPath(directories=[b"/x"]), "'directories' must be a list of str, but item 0 is bytes"),
        (lambda: FlowchartOptions(show_fall_through=None), "argument 'show_fall_through' must be bool, not NoneType"),
        (lambda: ProgramLayoutIndex(parse_cobol(source("GOBACK."))), "pass the parse result's .ast"),
        (lambda: EdgeCensusAnalyzer().analyze(program(), None), "index: fernwick.generators.data.program_layout"),
    ],
)  # fmt: skip
def test_a_wrong_argument_is_named(make, message):
    with pytest.raises(TypeError, match=re.escape(message)):
        make()


@pytest.mark.parametrize(
    ("module", "exports"),
    [
        ("fernwick.models.program", "CobolProgram CobolDivision CobolSection CobolParagraph CobolFileDescription"),
        (
            "fernwick.preprocess.copybook_locator",
            "normalize_path validate_path_within_directory find_copybook_file get_available_copybooks "
            "suggest_similar_copybooks CopybookLocator",
        ),
        ("fernwick.plugins", "ErrorRecoveryMode SerializationConfig"),
    ],
)
def test_a_star_import_takes_the_export_list(module, exports):
    names: dict = {}
    exec(f"from {module} import *", names)
    assert [name for name in names if name != "__builtins__"] == exports.split()

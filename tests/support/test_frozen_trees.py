"""A tree that a parse made leaves the collector's sight while only analyses read it, and comes back into it
as soon as Python code could change it: whatever that code does, nothing it holds loses its tree, and no
tree outlives the last holder."""

import copy
import gc
import inspect
import pickle
import weakref
from pathlib import Path

import pytest
from cobol import source
from fernwick import parse_cobol
from fernwick.analysis import (
    AccessGridGenerator,
    ConstraintExtractor,
    DeadCodeAnalyzer,
    DynamicCallAnalyzer,
    EdgeCensusAnalyzer,
    FileAudit,
    FileOrderAnalyzer,
    HostVariableResolver,
    ProgramFlowAnalyzer,
    RedundancyAnalyzer,
    UnusedVariableAnalyzer,
)
from fernwick.generators.data.program_layout import ProgramLayoutIndex
from fernwick.generators.flowchart import DotFlowchartGenerator, MermaidFlowchartGenerator
from fernwick.models.node_core import ASTNode, _freeze_tree, _tree_census
from fernwick.models.program import CobolDivision

PROGRAM = source(
    """
    MAIN.
        MOVE 'PROGA' TO WS-PGM.
        CALL WS-PGM USING WS-A.
        IF WS-A = 1 DISPLAY 'A' ELSE PERFORM WORK END-IF.
        EVALUATE WS-A WHEN 1 DISPLAY 'ONE' WHEN OTHER DISPLAY 'MORE' END-EVALUATE.
        OPEN INPUT IN-FILE.
        READ IN-FILE AT END DISPLAY 'END' END-READ.
        CLOSE IN-FILE.
        EXEC SQL SELECT NAME INTO :WS-NAME FROM CUSTOMER END-EXEC.
        STOP RUN.
    WORK.
        ADD 1 TO WS-A.
    """,
    data="01 WS-A PIC 9.\n01 WS-PGM PIC X(8).\n01 WS-NAME PIC X(20).",
    files="FD IN-FILE.\n01 IN-REC PIC X(80).",
    select="SELECT IN-FILE ASSIGN TO 'IN'.",
)
PROGRAMS = sorted((Path(__file__).parents[1] / "programs").glob("*.cbl"))


def frozen(text=PROGRAM):
    program = parse_cobol(text).ast
    assert _freeze_tree(program)
    return program


def is_frozen(program):
    return _tree_census(program)["frozen"]


def thawed(text=PROGRAM):
    """A parsed tree back in the collector's sight, as reading one of its lists from Python brings it."""
    program = parse_cobol(text).ast
    assert program.procedure_division.paragraphs is not None and not is_frozen(program)
    return program


def test_a_parsed_tree_leaves_the_collectors_sight_and_goes_with_its_root():
    large = parse_cobol(source("MAIN. " + "DISPLAY 'A'. " * 20_000 + "STOP RUN.")).ast
    assert (is_frozen(large), gc.is_tracked(large), is_frozen(parse_cobol(PROGRAM).ast)) == (True, False, True)
    gone = weakref.ref(large)
    gc.disable()
    try:
        del large
        assert gone() is None
    finally:
        gc.enable()


class Division(CobolDivision):
    pass


@pytest.mark.parametrize(
    "change",
    [
        lambda program: program.procedure_division.paragraphs,
        lambda program: setattr(program.procedure_division, "note", 1),
        lambda program: setattr(program.procedure_division, "__class__", Division),
        lambda program: program.get_all_statements()[0].operands.append(program),
        lambda program: program.procedure_division,
    ],
)
def test_a_tree_stays_in_sight_when_python_code_holds_a_part_of_it_or_has_changed_it(change):
    program = thawed()
    held = change(program)
    top = held if isinstance(held, ASTNode) else program
    assert not _freeze_tree(top)


def test_a_node_that_only_its_own_children_hold_is_no_part_of_a_frozen_tree():
    program = parse_cobol(PROGRAM).ast
    division = program.procedure_division
    # Past `remove_child`: the paragraph still names its parent, and only its statements hold it.
    work = division.paragraphs.pop()
    division.children.remove(work)
    gone = weakref.ref(work)
    del work
    assert not _freeze_tree(program) and not is_frozen(program)
    gc.collect()
    assert gone() is None and [p.paragraph_name for p in division.paragraphs] == ["MAIN"]


def layout_record(program):
    return ProgramLayoutIndex(program).record_named("IN-REC")


@pytest.mark.parametrize(
    ("reach", "stays_frozen"),
    [
        # A node that a report holds, and one that a property gives: the tree stays frozen until its root goes.
        (layout_record, True),
        (lambda program: program.procedure_division, True),
        (lambda program: program.get_all_statements()[-1], False),
        (lambda program: program.procedure_division.paragraphs, False),
        (lambda program: program.get_all_statements()[2].then_statements, False),
    ],
)
def test_what_python_holds_keeps_the_tree(reach, stays_frozen):
    program = frozen()
    held, root = reach(program), weakref.ref(program)
    assert is_frozen(program) == stays_frozen
    del program
    gc.collect()
    node = held[0] if isinstance(held, list) else held
    assert node.get_root() is root() and node.division_name in ("DATA", "PROCEDURE")
    assert root().procedure_division.paragraphs[1].paragraph_name == "WORK"
    del held, node
    gc.collect()
    assert root() is None


@pytest.mark.parametrize(
    "hold",
    [
        lambda program: program.get_all_statements()[0].operands,
        lambda program: (program.set_metadata("k", [1]), program.get_metadata("k"))[1],
        lambda program: program.procedure_division.location,
        lambda program: weakref.ref(program.get_all_statements()[0]),
    ],
)
def test_what_holds_no_node_lets_the_tree_go_and_lives_on(hold):
    program = frozen()
    held, root = hold(program), weakref.ref(program)
    del program
    gc.collect()
    assert root() is None
    # What is left stays in the collector's sight, and a ring through it is freed.
    if isinstance(held, list):
        held.append(held)
        assert gc.is_tracked(held)
    assert repr(held)


def copied(program):
    record = layout_record(program)
    record.copies = [copy.deepcopy(record), pickle.loads(pickle.dumps(record)), program]
    assert record.copies[0].to_dict() == record.to_dict()


def subclassed_division(program):
    program.procedure_division.__class__ = Division
    program.procedure_division.me = program


def audited(program):
    class Audit(FileAudit):
        def _collect_call_operations(self, statements):
            statements.append(program)

    Audit().analyze(program)


@pytest.mark.parametrize(
    "ring",
    [
        lambda program: program.find_all_by_type("Program"),
        lambda program: ASTNode.find_all_by_type(program, "Program"),
        lambda program: program.get_all_statements()[0].set_metadata("program", program),
        lambda program: setattr(program.procedure_division, "owner", program),
        lambda program: object.__setattr__(program.procedure_division, "owner", program),
        lambda program: vars(program.procedure_division).update(owner=program),
        lambda program: program.procedure_division.paragraphs.append(program),
        lambda program: type(program.procedure_division).paragraphs.__get__(program.procedure_division).append(program),
        lambda program: next(r for r in gc.get_referents(program.procedure_division) if isinstance(r, list)).append(
            program
        ),
        lambda program: program.procedure_division.location.__setattr__("length", program),
        lambda program: program.get_all_statements()[1].operands.append(program),
        lambda program: program.procedure_division.add_child(program.procedure_division.paragraphs[1]),
        lambda program: setattr(program.procedure_division, "owner", program.remove_child(program.procedure_division)),
        copied,
        subclassed_division,
        audited,
    ],
)
def test_a_ring_through_a_frozen_tree_is_collected(ring):
    program = frozen()
    ring(program)
    root = weakref.ref(program)
    del program
    gc.collect()
    assert root() is None


def frozen_with_nodes():
    program = parse_cobol(PROGRAM).ast
    nodes = list(program.traverse_depth_first())
    assert _freeze_tree(program)
    return program, nodes


# Those that build a class or an instance, or that Python calls only as a part of copying.
NOT_CALLED = {"__init__", "__new__", "__init_subclass__", "__subclasshook__", "__reduce_ex__", "__getstate__"}


def test_every_property_and_method_of_a_frozen_node_thaws_it_or_hands_out_none_of_it():
    kinds = {}
    for index, node in enumerate(frozen_with_nodes()[1]):
        kinds.setdefault(type(node), index)
    tried = 0
    for kind, index in kinds.items():
        for name in sorted(set(dir(kind)) - NOT_CALLED):
            member = inspect.getattr_static(kind, name)
            if not isinstance(member, property) and not callable(member):
                continue
            program, nodes = frozen_with_nodes()
            try:
                got = getattr(nodes[index], name) if isinstance(member, property) else getattr(nodes[index], name)()
            except Exception as error:  # Arguments that it lacks.
                got = error
            census = _tree_census(program)
            assert not census["frozen"] or census["shared"] == 0, (kind.__name__, name, got)
            tried += 1
    assert len(kinds) > 15 and tried > 1_000


def run_everything(program):
    """Every analysis and chart, and their maps, one after the other, as a caller runs them."""
    index = ProgramLayoutIndex(program)
    census = EdgeCensusAnalyzer().analyze(program, index)
    reports = [
        census,
        ConstraintExtractor().extract(program, index, census),
        HostVariableResolver().resolve(program),
        AccessGridGenerator().analyze(program),
        FileAudit().analyze(program),
        FileOrderAnalyzer().analyze(program),
    ]
    # Gives the CALLs their possible values, which the audit then reports.
    DynamicCallAnalyzer().analyze(program)
    flow = ProgramFlowAnalyzer().analyze(program)
    reports += [
        FileAudit().analyze(program),
        flow,
        RedundancyAnalyzer().analyze(program),
        DeadCodeAnalyzer().analyze(program),
        UnusedVariableAnalyzer().analyze(program),
    ]
    charts = [MermaidFlowchartGenerator().generate(flow), DotFlowchartGenerator().generate(flow)]
    return reports, [report.to_dict() for report in reports] + charts


def goes_with_its_root(holder):
    """Whether the tree goes as soon as the last reference to its root, in `holder`, does, without the
    collector."""
    gone = weakref.ref(holder[0])
    gc.disable()
    try:
        holder.clear()
        return gone() is None
    finally:
        gc.enable()


def test_a_tree_that_every_analysis_has_read_goes_with_its_root():
    # What the analyses keep in the tree of what they found there holds its nodes.
    holder = [parse_cobol(PROGRAM).ast]
    run_everything(holder[0])
    assert is_frozen(holder[0])
    gone = goes_with_its_root(holder)
    assert gone


def test_a_list_that_a_node_held_as_its_tree_froze_is_refilled_rather_than_replaced():
    holder = [thawed()]
    DynamicCallAnalyzer().analyze(holder[0])
    assert _freeze_tree(holder[0])
    DynamicCallAnalyzer().analyze(holder[0])
    assert is_frozen(holder[0])
    gone = goes_with_its_root(holder)
    assert gone


@pytest.mark.parametrize("path", [None, *PROGRAMS], ids=lambda path: path.name if path else "inline")
def test_analyses_read_a_frozen_tree_where_they_find_it(path):
    text = path.read_text() if path else PROGRAM
    program = frozen(text)
    reports, maps = run_everything(program)
    census = _tree_census(program)
    # Nothing that the reports hold is a part of the tree, other than its nodes.
    assert (census["frozen"], census["shared"]) == (True, 0)
    assert maps == run_everything(parse_cobol(text).ast)[1]
    root = weakref.ref(program)
    del program, reports
    gc.collect()
    assert root() is None

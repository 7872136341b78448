import time
import warnings

import pytest
from cobol import parse, source
from fernwick.analysis import FileOrderAnalyzer
from fernwick.analysis.file_order import _OP_TO_VIOLATION, FileOrderReport, FileOrderViolation, IOViolationKind
from fernwick.models.node_core import SourceLocation
from fernwick.models.program import CobolDivision, CobolProgram, CobolSection
from fernwick.models.statements import (
    ExitStatement,
    GobackStatement,
    GoStatement,
    IOCloseStatement,
    IOOpenStatement,
    IOReadStatement,
    IOWriteStatement,
    PerformStatement,
    StopStatement,
)
from hypothesis import assume, given, settings
from hypothesis import strategies as st
from trees import HERE, paragraph, program_of

FILES = dict(
    select="SELECT F1 ASSIGN TO A.\nSELECT F2 ASSIGN TO B.",
    files="FD F1.\n01 R1 PIC X(80).\nFD F2.\n01 R2 PIC X(80).",
    data="01 X PIC 9.",
)


def found(procedure):
    """Each violation as its kind, its file and its line within the PROCEDURE division (None for none)."""
    program = parse(procedure, **FILES)
    header = source(procedure, **FILES).splitlines().index("PROCEDURE DIVISION.") + 1
    report = FileOrderAnalyzer().analyze(program)
    return [(v.kind.name, v.file_name, v.location and v.location.line - header) for v in report.violations]


CASES = {
    "a second OPEN": ("OPEN INPUT F1.\nOPEN INPUT f1.\nCLOSE F1.", [("DOUBLE_OPEN", "f1", 2)]),
    "OPEN after CLOSE": ("OPEN INPUT F1.\nCLOSE F1.\nOPEN I-O F1.\nCLOSE F1.", []),
    "CLOSE never opened": ("CLOSE F1.\nCLOSE F1.", [("CLOSE_NOT_OPEN", "F1", 1), ("CLOSE_NOT_OPEN", "F1", 2)]),
    "a second CLOSE": ("OPEN INPUT F1.\nCLOSE F1.\nCLOSE F1.", [("DOUBLE_CLOSE", "F1", 3)]),
    "READ after CLOSE": ("OPEN INPUT F1.\nCLOSE F1.\nREAD F1.", [("READ_BEFORE_OPEN", "F1", 3)]),
    "WRITE before OPEN": (
        "WRITE R2.\nOPEN OUTPUT F2.\nWRITE R2.\nREWRITE R1.\nCLOSE F2.",
        [("WRITE_BEFORE_OPEN", "F2", 1), ("REWRITE_BEFORE_OPEN", "F1", 4)],
    ),
    "DELETE and START": (
        "DELETE F1.\nSTART F2 KEY = X.\nOPEN I-O F1 F2.\nDELETE F1.\nSTART F2.\nCLOSE F1 F2.",
        [("DELETE_BEFORE_OPEN", "F1", 1), ("START_BEFORE_OPEN", "F2", 2)],
    ),
    "names in any case": ("OPEN INPUT f1.\nREAD F1.\nSTOP RUN.", [("FILE_LEFT_OPEN", "F1", 3)]),
    "left open at the end, by name": (
        "CLOSE F2.\nOPEN INPUT F2 F1.",
        [("CLOSE_NOT_OPEN", "F2", 1), ("FILE_LEFT_OPEN", "F1", None), ("FILE_LEFT_OPEN", "F2", None)],
    ),
    "STOP RUN in a branch forgets every file": (
        "OPEN INPUT F2 F1.\nIF X = 1\n    STOP RUN\nEND-IF.\nCLOSE F1.",
        [("FILE_LEFT_OPEN", "F1", 3), ("FILE_LEFT_OPEN", "F2", 3), ("CLOSE_NOT_OPEN", "F1", 5)],
    ),
    "GOBACK in a branch forgets closed files": (
        "OPEN INPUT F1.\nCLOSE F1.\nIF X = 1 GOBACK END-IF.\nCLOSE F1.",
        [("CLOSE_NOT_OPEN", "F1", 4)],
    ),
    "STOP with a literal goes on": ("OPEN INPUT F1.\nSTOP 'PAUSE'.\nCLOSE F1.", []),
    "nothing runs after STOP RUN": ("OPEN INPUT F1.\nSTOP RUN.\nCLOSE F1.", [("FILE_LEFT_OPEN", "F1", 2)]),
    "EXIT PROGRAM ends the walk": ("OPEN INPUT F1.\nEXIT PROGRAM.\nCLOSE F1.", [("FILE_LEFT_OPEN", "F1", None)]),
    "GO TO skips a paragraph": ("A.\n    OPEN INPUT F1.\n    GO TO C.\nB.\n    READ F2.\nC.\n    CLOSE F1.", []),
    "GO TO in lower case": ("A.\n    OPEN INPUT F1.\n    go to c.\nB.\n    READ F2.\nC.\n    CLOSE F1.", []),
    # Where the walk comes back round, it cannot tell where the loop is left: nothing is said of open files.
    "GO TO itself": ("A.\n    OPEN INPUT F1.\n    GO TO A.", []),
    "a GO TO loop left by a guarded GO TO": (
        "A.\n    OPEN INPUT F1.\nB.\n    READ F1 AT END GO TO C.\n    GO TO B.\nC.\n    CLOSE F1.\n    STOP RUN.",
        [],
    ),
    "GO TO nowhere": (
        "A.\n    OPEN INPUT F1.\n    GO TO NOWHERE.\nB.\n    CLOSE F1.",
        [("FILE_LEFT_OPEN", "F1", None)],
    ),
    "GO TO DEPENDING ON falls through": (
        "A.\n    OPEN INPUT F1.\n    GO TO C DEPENDING ON X.\n    READ F1.\nB.\n    CLOSE F1.\nC.\n    READ F1.",
        [("READ_BEFORE_OPEN", "F1", 8)],
    ),
    "a GO TO in a branch is not followed": (
        "A.\n    OPEN INPUT F1.\n    IF X = 1 GO TO C END-IF.\nB.\n    CLOSE F1.\nC.\n    CLOSE F1.",
        [("DOUBLE_CLOSE", "F1", 7)],
    ),
    "a PERFORM runs where it stands": (
        "A.\n    PERFORM OPENER.\n    READ F1.\n    CLOSE F1.\n    STOP RUN.\nOPENER.\n    OPEN INPUT F1.",
        [],
    ),
    "PERFORM THRU": (
        "A.\n    PERFORM P1 THRU P3.\n    CLOSE F1 F2.\n    STOP RUN.\n"
        "P1.\n    OPEN INPUT F1.\nP2.\n    OPEN INPUT F2.\nP3.\n    READ F2.",
        [],
    ),
    "PERFORM THRU an earlier paragraph runs one": (
        "A.\n    PERFORM P2 THRU P1.\n    STOP RUN.\nP1.\n    OPEN INPUT F1.\nP2.\n    READ F1.",
        [("READ_BEFORE_OPEN", "F1", 7)],
    ),
    "PERFORM of nothing": (
        "A.\n    PERFORM NOWHERE.\n    PERFORM NOWHERE THRU B.\n    READ F1.\nB.\n    OPEN INPUT F1.",
        [("READ_BEFORE_OPEN", "F1", 4), ("FILE_LEFT_OPEN", "F1", None)],
    ),
    "PERFORM THRU nothing runs the target": (
        "A.\n    PERFORM B THRU NOWHERE.\n    CLOSE F1.\n    STOP RUN.\nB.\n    OPEN INPUT F1.\nC.\n    OPEN INPUT F2.",
        [],
    ),
    "PERFORM of a section": (
        "MAIN SECTION.\nM1.\n    PERFORM S2.\n    CLOSE F1 F2.\n    STOP RUN.\n"
        "S2 SECTION.\nS2-A.\n    OPEN INPUT F1.\nS2-B.\n    OPEN INPUT F2.",
        [],
    ),
    "a paragraph that performs itself": (
        "P.\n    OPEN INPUT F1.\n    PERFORM P.\n    CLOSE F1.",
        [("DOUBLE_OPEN", "F1", 2), ("DOUBLE_CLOSE", "F1", 4)],
    ),
    "paragraphs that perform each other": (
        "A.\n    OPEN INPUT F2.\n    PERFORM B.\n    CLOSE F2.\nB.\n    READ F1.\n    PERFORM A.",
        [
            ("READ_BEFORE_OPEN", "F1", 6),
            ("DOUBLE_OPEN", "F2", 2),
            ("DOUBLE_CLOSE", "F2", 4),
            ("READ_BEFORE_OPEN", "F1", 6),
            ("READ_BEFORE_OPEN", "F1", 6),
        ],
    ),
    "a GO TO out of a performed range": (
        "A.\n    PERFORM P1.\n    READ F1.\n    STOP RUN.\n"
        "P1.\n    OPEN INPUT F1.\n    GO TO P9.\nP2.\n    CLOSE F1.\nP9.\n    CLOSE F1.",
        [("FILE_LEFT_OPEN", "F1", 4)],
    ),
    "STOP RUN in a performed paragraph": (
        "A.\n    OPEN INPUT F1.\n    PERFORM P1.\n    CLOSE F1.\nP1.\n    STOP RUN.\nP2.\n    CLOSE F1.",
        [("FILE_LEFT_OPEN", "F1", 6)],
    ),
    "both branches share one state": (
        "IF X = 1\n    OPEN INPUT F1\nELSE\n    OPEN INPUT F1\nEND-IF.\nCLOSE F1.",
        [("DOUBLE_OPEN", "F1", 4)],
    ),
    "a READ comes before its AT END": ("OPEN INPUT F1.\nREAD F1 AT END CLOSE F1 END-READ.", []),
    "an inline PERFORM runs once": ("PERFORM UNTIL X = 1\n    OPEN INPUT F1\nEND-PERFORM.\nCLOSE F1.", []),
    "the DECLARATIVES are not the entry": (
        "DECLARATIVES.\nERR SECTION.\n    USE AFTER ERROR PROCEDURE ON F1.\nERR-1.\n    CLOSE F1.\n"
        "END DECLARATIVES.\nMAIN SECTION.\nM1.\n    OPEN INPUT F1.\n    READ F1.\n    CLOSE F1.\n    STOP RUN.",
        [],
    ),
    "paragraphs before the first section come first": (
        "FIRST-PARA.\n    OPEN INPUT F1.\nMAIN SECTION.\nM1.\n    CLOSE F1.",
        [],
    ),
}


@pytest.mark.parametrize("procedure, expected", CASES.values(), ids=CASES.keys())
def test_rules_along_the_walk(procedure, expected):
    assert found(procedure) == expected


def test_a_violation_and_a_report_as_maps():
    violation = FileOrderViolation(
        kind=IOViolationKind.START_BEFORE_OPEN, file_name="F", location=SourceLocation(3, 7, 5), message="m"
    )
    assert violation.to_dict() == {
        "kind": "START_BEFORE_OPEN",
        "file_name": "F",
        "location": {"line": 3, "column": 7},
        "message": "m",
    }
    left = FileOrderViolation(IOViolationKind.FILE_LEFT_OPEN, "F", None, "m")
    assert left.to_dict()["location"] is None and left != violation
    assert FileOrderReport().to_dict() == {"has_violations": False, "violation_count": 0, "violations": []}
    report = FileOrderReport([left, violation])
    assert report.has_violations and report.to_dict()["violations"] == [left.to_dict(), violation.to_dict()]
    assert [kind.value for kind in IOViolationKind] == list(range(1, 10))
    assert {verb: kind.name for verb, kind in _OP_TO_VIOLATION.items()} == {
        verb: f"{verb}_BEFORE_OPEN" for verb in ("READ", "WRITE", "REWRITE", "DELETE", "START")
    }


def test_each_analysis_starts_afresh():
    program = parse("OPEN INPUT F1.\nOPEN INPUT F1.", **FILES)
    analyzer = FileOrderAnalyzer()
    first, second = analyzer.analyze(program), analyzer.analyze(program)
    assert first == second and [v.kind.name for v in first.violations] == ["DOUBLE_OPEN", "FILE_LEFT_OPEN"]
    assert first.violations[1].to_dict()["message"] == (
        "File 'F1' is still open at end of program (missing CLOSE statement)"
    )
    first.violations.clear()
    assert len(second.violations) == 2


def located(kind, line, *files):
    node = kind(SourceLocation(line, 8))
    for name in files:
        node.add_file(name)
    return node


def test_programs_without_procedures_give_empty_reports():
    bare = CobolProgram("P", HERE)
    with_sections = CobolProgram("P", HERE)
    division = CobolDivision("PROCEDURE", HERE)
    division.add_section(CobolSection("EMPTY", HERE))
    with_sections.add_division(division)
    for program in (bare, with_sections, program_of()):
        assert FileOrderAnalyzer().analyze(program).to_dict()["violation_count"] == 0


def test_procedures_are_walked_by_line_with_sections_first_at_one_line():
    division = CobolDivision("PROCEDURE", HERE)
    late = paragraph("LATE", located(IOCloseStatement, 9, "F"))
    division.add_paragraph(late)
    late.location = SourceLocation(9, 8)
    section = CobolSection("S", HERE)
    # A section's own order stands, whatever the lines say.
    section.add_paragraph(paragraph("S2", located(IOOpenStatement, 5, "F")))
    read = IOReadStatement(SourceLocation(3, 8))
    read.set_file_name("F")
    section.add_paragraph(paragraph("S1", read))
    division.add_section(section)
    division.add_paragraph(paragraph("SAME-LINE", located(IOCloseStatement, 1, "F")))
    program = CobolProgram("P", HERE)
    program.add_division(division)
    report = FileOrderAnalyzer().analyze(program)
    assert [(v.kind.name, v.location.line) for v in report.violations] == [("DOUBLE_CLOSE", 9)]


class OlderOpen(IOOpenStatement):
    def __init__(self, files):
        super().__init__(HERE)
        self.open_files = files


@pytest.mark.parametrize(
    "opener, expected",
    [
        # Names come from the first list that has any: its files, an older shape's, then its operands.
        (OlderOpen([{"file_name": "A"}, {"name": "B", "file_name": ""}, "C", 7, {}]), []),
        (OlderOpen([{"name": "A"}, "B", "C", "A"]), ["DOUBLE_OPEN"]),
        (OlderOpen([7]), ["CLOSE_NOT_OPEN"] * 3),
    ],
)
def test_the_files_of_an_open(opener, expected):
    report = FileOrderAnalyzer().analyze(program_of(opener, located(IOCloseStatement, 2, "A", "B", "C")))
    assert [v.kind.name for v in report.violations] == expected


def test_operands_name_files_when_nothing_else_does():
    opener, closer = IOOpenStatement(HERE), IOCloseStatement(HERE)
    opener.operands.extend(["A", "  "])
    closer.operands.extend(["A", " "])
    report = FileOrderAnalyzer().analyze(program_of(opener, closer, IOWriteStatement(HERE)))
    assert report.violations == []


def test_a_perform_with_its_own_statements_runs_only_those():
    perform = PerformStatement(HERE)
    perform.set_target_paragraph("OPENER")
    perform.add_inline_statement(located(IOCloseStatement, 2, "F"))
    program = program_of(perform)
    program.procedure_division.add_paragraph(paragraph("OPENER", located(IOOpenStatement, 3, "F")))
    report = FileOrderAnalyzer().analyze(program)
    # The walk falls into OPENER afterwards.
    assert [(v.kind.name, v.location and v.location.line) for v in report.violations] == [
        ("CLOSE_NOT_OPEN", 2),
        ("FILE_LEFT_OPEN", None),
    ]


def chain_of(count, body, calls=2, then=""):
    """Paragraphs that each PERFORM the next several times, then go on with `then`; the last holds the body."""
    paragraphs = [f"P{i}.\n" + f"    PERFORM P{i + 1}.\n" * calls + then for i in range(1, count)]
    return parse("".join(paragraphs) + f"P{count}.\n    {body}", **FILES)


def timed(program):
    start = time.perf_counter()
    report = FileOrderAnalyzer().analyze(program)
    assert time.perf_counter() - start < 1
    return report


def test_paragraphs_that_perform_the_next_twice_take_little_time():
    assert timed(chain_of(40, "OPEN INPUT F1.\n    CLOSE F1.")).violations == []
    # Some 2**40 READs are due: the repeats stop at the work limit, and the one READ is what they name.
    program = chain_of(40, "READ F1.")
    with pytest.warns(RuntimeWarning, match="work limit"):
        report = timed(program)
    (read,) = program.find_statements("READ")
    assert {(v.kind, v.location.line) for v in report.violations} == {
        (IOViolationKind.READ_BEFORE_OPEN, read.location.line)
    }


def test_paragraphs_that_perform_the_next_two_need_no_limit():
    procedure = "".join(f"P{i}.\n    PERFORM P{i + 1}.\n    PERFORM P{i + 2}.\n" for i in range(600))
    program = parse(procedure + "P600.\n    OPEN INPUT F1.\n    CLOSE F1.\nP601.\n    STOP RUN.", **FILES)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert timed(program).violations == []


def test_a_long_chain_of_performs_keeps_off_the_stack():
    program = chain_of(20_000, "OPEN INPUT F1.", calls=1, then="    GOBACK.\n")
    report = timed(program)
    # The innermost GOBACK ends the program.
    assert [(v.kind.name, v.location) for v in report.violations] == [
        ("FILE_LEFT_OPEN", program.find_statements("GOBACK")[-1].location)
    ]


def test_densely_recursive_paragraphs_take_little_time():
    count = 30
    procedure = "".join(
        f"Q{i}.\n    READ F1.\n" + "".join(f"    PERFORM Q{j}.\n" for j in range(count)) for i in range(count)
    )
    with pytest.warns(RuntimeWarning):
        report = timed(parse(procedure, **FILES))
    lines = {v.location.line for v in report.violations}
    assert len(lines) == count and {v.kind.name for v in report.violations} == {"READ_BEFORE_OPEN"}


@pytest.mark.parametrize("argument", [None, "PROGRAM", CobolDivision("PROCEDURE", HERE)])
def test_only_a_program_is_analysed(argument):
    with pytest.raises(TypeError):
        FileOrderAnalyzer().analyze(argument)


class Walk:
    """The walk as plainly as it can be written: every PERFORM runs its range afresh."""

    def __init__(self, program):
        self.open, self.closed, self.found, self.work = set(), set(), [], 0
        self.linear, self.first, self.last, self.stack, self.ended = [], {}, {}, [], False
        division = program.procedure_division
        procedures = [*division._sections.values(), *division.paragraphs]
        for procedure in sorted(procedures, key=lambda node: node.location.line):
            start = len(self.linear)
            for each in procedure.paragraphs if isinstance(procedure, CobolSection) else [procedure]:
                name = each.paragraph_name.upper()
                self.first.setdefault(name, len(self.linear))
                self.last.setdefault(name, len(self.linear))
                self.linear.append(each)
            if isinstance(procedure, CobolSection):
                name = procedure.section_name.upper()
                self.first.setdefault(name, start)
                self.last[name] = max(self.last.get(name, start), len(self.linear) - 1)
        if not self.chain(0):
            self.found += [("FILE_LEFT_OPEN", name, None) for name in sorted(self.open)]

    def chain(self, index):
        """Whether it ended in a loop."""
        ran = set()
        while index is not None and index < len(self.linear) and not self.ended and index not in ran:
            ran.add(index)
            outcome, target = self.paragraph(self.linear[index])
            if self.ended or outcome == "stop":
                return False
            index = self.first.get(target) if outcome == "goto" else index + 1
        return index in ran and not self.ended

    def paragraph(self, paragraph):
        for statement in paragraph.statements:
            if self.ended:
                break
            if (
                isinstance(statement, GoStatement)
                and statement.target_paragraph
                and not statement.depending_on_variable
            ):
                return "goto", statement.target_paragraph.upper()
            self.visit(statement, set())
            if isinstance(statement, GobackStatement) or is_stop_run(statement) or is_exit_program(statement):
                self.ended = True
                return "stop", None
        return "fall", None

    def visit(self, node, met):
        if id(node) in met or self.ended:
            return
        met.add(id(node))
        self.work += 1
        self.dispatch(node)
        if isinstance(node, PerformStatement) and node.target_paragraph and not node.inline_statements:
            self.perform(node.target_paragraph.upper(), (node.thru_paragraph or node.target_paragraph).upper())
        for child in node.children:
            self.visit(child, met)

    def perform(self, target, thru):
        if target not in self.first:
            return
        start = self.first[target]
        end = max(start, self.last.get(thru, self.last[target]))
        if (start, end) in self.stack:
            return
        self.stack.append((start, end))
        index, ran = start, set()
        while index <= end and not self.ended and index not in ran:
            ran.add(index)
            outcome, name = self.paragraph(self.linear[index])
            if outcome == "stop" or (outcome == "goto" and not start <= self.first.get(name, -1) <= end):
                break
            index = self.first[name] if outcome == "goto" else index + 1
        self.stack.pop()

    def dispatch(self, node):
        line = node.location.line
        if isinstance(node, IOOpenStatement | IOCloseStatement):
            for name in node.file_names:
                key = name.upper()
                if isinstance(node, IOOpenStatement):
                    if key in self.open:
                        self.found.append(("DOUBLE_OPEN", name, line))
                    self.open.add(key)
                    self.closed.discard(key)
                elif key in self.open:
                    self.open.remove(key)
                    self.closed.add(key)
                else:
                    self.found.append(("DOUBLE_CLOSE" if key in self.closed else "CLOSE_NOT_OPEN", name, line))
        elif isinstance(node, IOReadStatement) and node.file_name.upper() not in self.open:
            self.found.append(("READ_BEFORE_OPEN", node.file_name, line))
        elif isinstance(node, GobackStatement) or is_stop_run(node):
            self.found += [("FILE_LEFT_OPEN", name, line) for name in sorted(self.open)]
            self.open.clear()
            self.closed.clear()


def is_exit_program(node):
    return isinstance(node, ExitStatement) and node.exit_type == "PROGRAM"


def is_stop_run(node):
    return isinstance(node, StopStatement) and node.stop_type == "RUN"


def programs():
    """Small procedures of paragraphs, some of them in sections, that open, read and close two files."""
    names = ["P1", "P2", "P3", "P4", "S1", "S2", "NOWHERE"]
    files = st.sampled_from(["F1", "f1", "F2"])
    simple = st.one_of(
        files.map("OPEN INPUT {}".format),
        files.map("CLOSE {}".format),
        files.map("READ {}".format),
        st.sampled_from(names).map("PERFORM {}".format),
        st.tuples(st.sampled_from(names), st.sampled_from(names)).map(lambda pair: "PERFORM {} THRU {}".format(*pair)),
        st.sampled_from(names).map("GO TO {}".format),
        st.sampled_from(["STOP RUN", "GOBACK", "EXIT PROGRAM", "STOP 'PAUSE'"]),
    )
    statement = st.one_of(
        simple,
        simple,
        st.tuples(simple, simple).map(lambda arms: "IF X = 1 {} ELSE {} END-IF".format(*arms)),
        simple.map("PERFORM UNTIL X = 1 {} END-PERFORM".format),
    )
    paragraph = st.tuples(st.sampled_from(["", "S1", "S2"]), st.lists(statement, min_size=1, max_size=3))

    def written(paragraphs):
        text, sections = "", set()
        for number, (section, body) in enumerate(paragraphs, 1):
            if section and section not in sections:
                sections.add(section)
                text += f"{section} SECTION.\n"
            text += f"P{number}.\n" + "".join(f"    {each}.\n" for each in body)
        return text

    return st.lists(paragraph, min_size=1, max_size=4).map(written)


@settings(max_examples=300, deadline=None)
@given(programs())
def test_the_walk_matches_a_plain_one(procedure):
    program = parse(procedure, **FILES)
    plain = Walk(program)
    assume(plain.work < 20_000)
    report = FileOrderAnalyzer().analyze(program)
    assert [(v.kind.name, v.file_name, v.location and v.location.line) for v in report.violations] == plain.found

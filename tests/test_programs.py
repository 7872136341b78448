"""Whole programs in the styles met in IBM shops parse without a word of complaint, and every analysis
runs on them."""

import json
import shutil
import subprocess
from pathlib import Path

import pytest
from fernwick import parse_cobol
from fernwick.analysis import ConstraintExtractor, EdgeCensusAnalyzer, ProgramFlowAnalyzer
from fernwick.generators.data.program_layout import ProgramLayoutIndex
from fernwick.generators.flowchart import DotFlowchartGenerator, FlowchartOptions
from fuzz import analyses

PROGRAMS = sorted((Path(__file__).parent / "programs").glob("*.cbl"))


@pytest.mark.parametrize("path", PROGRAMS, ids=[path.stem for path in PROGRAMS])
def test_a_program(path):
    result = parse_cobol(path.read_text("latin-1"))
    assert [str(error) for error in result.errors] == []
    assert all("is not expanded" in warning for warning in result.warnings)
    for stage in analyses().values():
        json.dumps([report.to_dict() for report in stage(result.ast)])


def test_what_the_programs_show():
    programs = {path.stem: parse_cobol(path.read_text("latin-1")) for path in PROGRAMS}
    miscpgm = programs["miscpgm"]
    assert [p.program_name for p in miscpgm.ast.contained_programs] == ["SUBPGM"]
    # SORT procedures, ALTER and GO TO DEPENDING reach every paragraph.
    assert ProgramFlowAnalyzer().analyze(miscpgm.ast).unreachable_nodes == []
    assert [w for w in programs["custupd"].warnings] == ["EXEC SQL INCLUDE SQLCA at line 65 is not expanded"]
    # The decisions of CICS and DB2 programs on what CICS and DB2 set.
    decided = {}
    for name in ("acctinq", "custlist"):
        program = programs[name].ast
        index = ProgramLayoutIndex(program)
        report = ConstraintExtractor().extract(program, index, EdgeCensusAnalyzer().analyze(program, index))
        decided[name] = {c.field.spec.qualified_name for b in report.branches for arm in b.arms.values() for c in arm}
    assert {"DFHEIBLK.EIBCALEN", "WS-RESP"} <= decided["acctinq"]
    assert "SQLCA.SQLCODE" in decided["custlist"]


CHART_OPTIONS = {
    "default": {},
    "fall-through": {"show_fall_through": True},
    "bare": {"show_edge_labels": False, "show_statement_counts": False, "show_unreachable": False},
}


@pytest.mark.skipif(shutil.which("dot") is None, reason="Graphviz's dot is not installed")
@pytest.mark.parametrize("options", CHART_OPTIONS.values(), ids=CHART_OPTIONS.keys())
@pytest.mark.parametrize("path", PROGRAMS, ids=[path.stem for path in PROGRAMS])
def test_graphviz_draws_each_chart_in_time(path, options):
    flow = ProgramFlowAnalyzer().analyze(parse_cobol(path.read_text("latin-1")).ast)
    text = DotFlowchartGenerator().generate(flow, FlowchartOptions(**options))
    done = subprocess.run(["dot", "-Tsvg"], input=text, capture_output=True, text=True, timeout=10)
    assert done.returncode == 0 and "Warning" not in done.stderr, done.stderr

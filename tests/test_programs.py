"""Whole programs in the styles met in IBM shops parse without a word of complaint, and every analysis
runs on them."""

import json
from pathlib import Path

import pytest
from fernwick import parse_cobol
from fernwick.analysis import ProgramFlowAnalyzer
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

from pathlib import Path

import pytest
from arm_check import check_program
from cobol import source

PROGRAMS = sorted((Path(__file__).parent.parent / "programs").glob("*.cbl"))

DECISIONS = """
    READ IN-FILE.
    EVALUATE TRUE
      WHEN IN-AMT > 100 DISPLAY 'BIG'
      WHEN IN-AMT > 50  DISPLAY 'MEDIUM'
      WHEN OTHER        DISPLAY 'SMALL'
    END-EVALUATE.
    EVALUATE IN-AMT ALSO IN-KIND
      WHEN 0 ALSO 'A' CONTINUE
      WHEN 1 THRU 5 ALSO ANY CONTINUE
      WHEN 7 ALSO 'B' CONTINUE
      WHEN OTHER CONTINUE
    END-EVALUATE.
    EVALUATE IN-KIND WHEN 'A' CONTINUE WHEN 'B' CONTINUE WHEN OTHER CONTINUE END-EVALUATE.
    IF IS-OLD AND IN-AMT NOT = 3 OR IN-KIND = 'Z' CONTINUE END-IF.
    IF NOT (IN-AMT < 10 OR IS-NEW) CONTINUE END-IF.
"""
FILES = """
    FD  IN-FILE.
    01  IN-REC.
        05  IN-AMT     PIC 9(3).
        05  IN-KIND    PIC X.
            88  IS-NEW     VALUE 'N' 'M'.
            88  IS-OLD     VALUE 'O' THRU 'Q'.
"""


def test_values_made_for_an_arm_lead_into_it():
    results = check_program(source(DECISIONS, files=FILES, select="SELECT IN-FILE ASSIGN TO X."))
    # Every arm but the two of the second EVALUATE that ask IN-AMT to be 7 and below 1 or above 5.
    assert len(results) == 26
    assert [arm for arm, confirmed in results if not confirmed] == []


@pytest.mark.parametrize("path", PROGRAMS, ids=[p.name for p in PROGRAMS])
def test_values_made_for_an_arm_of_a_whole_program_lead_into_it(path):
    assert [arm for arm, confirmed in check_program(path.read_text()) if not confirmed] == []

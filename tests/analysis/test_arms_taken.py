from collections import Counter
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
    unchecked = Counter()
    results = check_program(source(DECISIONS, files=FILES, select="SELECT IN-FILE ASSIGN TO X."), unchecked)
    # Every arm but the two of the second EVALUATE that ask IN-AMT to be 7 and below 1 or above 5.
    assert len(results) == 26
    assert [arm for arm, confirmed in results if not confirmed] == []
    assert unchecked == {"no value that it tries satisfies the arm": 2}


def test_responses_and_sqlcodes_are_checked():
    decisions = """
        EXEC CICS READ FILE('F') INTO(IN-REC) RIDFLD(IN-KIND) RESP(WS-RESP) END-EXEC.
        EVALUATE WS-RESP WHEN DFHRESP(NORMAL) CONTINUE WHEN DFHRESP(NOTFND) CONTINUE WHEN OTHER CONTINUE
        END-EVALUATE.
        IF EIBRESP = DFHRESP(DUPREC) OR EIBCALEN = 0 CONTINUE END-IF.
        EXEC SQL SELECT A INTO :IN-AMT FROM T END-EXEC.
        EVALUATE SQLCODE WHEN 0 CONTINUE WHEN 100 CONTINUE WHEN OTHER CONTINUE END-EVALUATE.
        IF WS-RESP = DFHRESP(NOSUCHTHING) CONTINUE END-IF.
        EXEC SQL INCLUDE SQLCA END-EXEC.
    """
    unchecked = Counter()
    program = source(decisions, files=FILES, data="01 WS-RESP PIC S9(8) COMP.", select="SELECT IN-FILE ASSIGN TO X.")
    results = check_program(program, unchecked)
    assert len(results) == 3 + 3 + 3 and all(confirmed for _, confirmed in results)
    # The condition that CICS does not know gives no arm to check.
    assert unchecked == {}


@pytest.mark.parametrize("path", PROGRAMS, ids=[p.name for p in PROGRAMS])
def test_values_made_for_an_arm_of_a_whole_program_lead_into_it(path):
    unchecked = Counter()
    assert [arm for arm, confirmed in check_program(path.read_text(), unchecked) if not confirmed] == []
    assert unchecked == {}

"""Every walk over a program finds the statements nested in each kind of clause body."""

import pytest
from fernwick.analysis import EdgeCensusAnalyzer, FileOrderAnalyzer, ProgramFlowAnalyzer
from fernwick.analysis.dead_code import DeadCodeAnalyzer
from fernwick.generators.data.program_layout import ProgramLayoutIndex

from tests.cobol import parse

FILES = "FD IN-FILE.\n01 IN-REC PIC X(4).\nFD OUT-FILE.\n01 OUT-REC PIC X(4)."
SELECT = "SELECT IN-FILE ASSIGN TO INFILE ORGANIZATION INDEXED RECORD KEY IN-REC.\nSELECT OUT-FILE ASSIGN TO OUTFILE."
DATA = "01 WS-X PIC X(4).\n01 WS-N PIC 9.\n01 TAB.\n    05 TAB-ENTRY PIC X OCCURS 5 INDEXED BY IX."

# Each holder puts BODY, a PERFORM of P and a WRITE of a file that is never opened, in one clause.
HOLDERS = {
    "ACCEPT ON EXCEPTION": "ACCEPT WS-X FROM ENVIRONMENT 'HOME' ON EXCEPTION BODY END-ACCEPT",
    "CALL ON EXCEPTION": "CALL 'SUB' ON EXCEPTION BODY END-CALL",
    "CALL NOT ON EXCEPTION": "CALL 'SUB' NOT ON EXCEPTION BODY END-CALL",
    "CALL ON OVERFLOW": "CALL 'SUB' ON OVERFLOW BODY END-CALL",
    "XML PARSE ON EXCEPTION": "XML PARSE WS-X PROCESSING PROCEDURE P ON EXCEPTION BODY END-XML",
    "STRING ON OVERFLOW": "STRING 'A' DELIMITED BY SIZE INTO WS-X ON OVERFLOW BODY END-STRING",
    "UNSTRING ON OVERFLOW": "UNSTRING WS-X INTO WS-N ON OVERFLOW BODY END-UNSTRING",
    "ADD ON SIZE ERROR": "ADD 1 TO WS-N ON SIZE ERROR BODY END-ADD",
    "COMPUTE NOT ON SIZE ERROR": "COMPUTE WS-N = 1 NOT ON SIZE ERROR BODY END-COMPUTE",
    "READ AT END": "READ IN-FILE AT END BODY END-READ",
    "READ INVALID KEY": "READ IN-FILE INVALID KEY BODY END-READ",
    "EVALUATE WHEN": "EVALUATE WS-N WHEN 1 BODY END-EVALUATE",
    "EVALUATE WHEN OTHER": "EVALUATE WS-N WHEN 1 CONTINUE WHEN OTHER BODY END-EVALUATE",
    "SEARCH WHEN": "SEARCH TAB-ENTRY WHEN TAB-ENTRY (IX) = 'A' BODY END-SEARCH",
    "SEARCH AT END": "SEARCH TAB-ENTRY AT END BODY WHEN TAB-ENTRY (IX) = 'A' CONTINUE END-SEARCH",
    "IF ELSE": "IF WS-N = 1 CONTINUE ELSE BODY END-IF",
    "inline PERFORM": "PERFORM UNTIL WS-N = 1 BODY END-PERFORM",
}


@pytest.mark.parametrize("holder", HOLDERS.values(), ids=HOLDERS.keys())
def test_every_walk_sees_what_a_clause_holds(holder):
    body = "\n        PERFORM P\n        WRITE OUT-REC\n    "
    program = parse(
        f"MAIN-PARA.\n    {holder.replace('BODY', body)}.\n    GOBACK.\nP.\n    DISPLAY 'P'.",
        data=DATA,
        files=FILES,
        select=SELECT,
    )
    collected = [(s.statement_type, s.location.line) for s in program.get_all_statements()]
    write_line = collected[-1][1] - 4
    assert {("PERFORM", write_line - 1), ("WRITE", write_line)} <= set(collected)

    census = EdgeCensusAnalyzer().analyze(program, ProgramLayoutIndex(program))
    assert write_line in [b.ref.line for b in census.boundaries if b.ref.category == "WRITE"]

    flow = ProgramFlowAnalyzer().analyze(program)
    # The procedure of the XML PARSE is performed too.
    performs = [e for e in flow.edges if e.target == "P" and e.edge_type.name == "PERFORM"]
    assert {e.source for e in performs} == {"MAIN-PARA"} and "P" not in flow.unreachable_nodes
    assert "P" not in [item.name for item in DeadCodeAnalyzer().analyze(program).dead_items]
    # The scan counts on its paragraph every statement that the program's list holds, nested or not.
    (main,) = [node for node in flow.nodes if node.name == "MAIN-PARA"]
    assert main.statement_count == len(program.get_all_statements()) - 1

    found = FileOrderAnalyzer().analyze(program).violations
    assert [(v.kind.name, v.location.line) for v in found if v.file_name == "OUT-FILE"] == [
        ("WRITE_BEFORE_OPEN", write_line)
    ]

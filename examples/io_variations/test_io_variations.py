"""One test per I/O statement variation of ../io-variation-catalog.csv; the test's id names the variation.

Run with a JSON report and hand it to the coverage command line; the README shows how.
"""

from collections.abc import Callable
from typing import Any

import pytest
from fernwick import parse_cobol

PROGRAM = """\
IDENTIFICATION DIVISION.
PROGRAM-ID. VARIANT.
PROCEDURE DIVISION.
    {statement}
"""

VARIATIONS = {
    "OPEN-INPUT-SEQ": ("OPEN INPUT MASTER.", lambda s: s.file_modes == {"MASTER": "INPUT"}),
    "READ-SEQ-AT-END": ("READ MASTER AT END MOVE 'Y' TO EOF.", lambda s: s.get_metadata("has_at_end")),
    "READ-IDX-INVALID-KEY": ("READ MASTER INVALID KEY CONTINUE.", lambda s: s.get_metadata("has_invalid_key")),
    "WRITE-SEQ-ADVANCING": ("WRITE LINE-OUT AFTER ADVANCING 2 LINES.", lambda s: s.get_metadata("uses_advancing")),
    "REWRITE-IDX-INVALID-KEY": ("REWRITE REC INVALID KEY CONTINUE.", lambda s: s.get_metadata("has_invalid_key")),
    "CLOSE-SEQ-LOCK": ("CLOSE MASTER WITH LOCK.", lambda s: s.close_options["MASTER"]["with_lock"]),
}


@pytest.mark.parametrize(("statement", "check"), VARIATIONS.values(), ids=VARIATIONS)
def test_variation(statement: str, check: Callable[[Any], bool]) -> None:
    result = parse_cobol(PROGRAM.format(statement=statement))
    [node] = result.ast.get_all_statements()[:1]
    assert not result.errors and check(node)

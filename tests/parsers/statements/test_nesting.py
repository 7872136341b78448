"""Which statement each phrase, terminator and period belongs to."""

import pytest
from cobol import outline, statements

# fmt: off
CASES = {
    "IF A IF B EXIT ELSE GOBACK ELSE STOP RUN. CONTINUE.":
        "IF[then: IF[then: EXIT; else: GOBACK]; else: STOP] CONTINUE",
    "IF A THEN IF B NEXT SENTENCE END-IF EXIT END-IF GOBACK.": "IF[then: IF[then: NEXT_SENTENCE] EXIT] GOBACK",
    "IF A READ F AT END DISPLAY '.'. EXIT.": "IF[then: READ[at_end: DISPLAY]] EXIT",
    "IF A READ F NEXT SENTENCE ELSE EXIT.": "IF[then: READ NEXT_SENTENCE; else: EXIT]",
    "SEARCH T END EXIT WHEN A GO X. MOVE 1 TO B.": "SEARCH[when: GOTO; at_end: EXIT] MOVE",
    "SEARCH T ON END EXIT WHEN A GO X. MOVE 1 TO B.": "SEARCH[when: GOTO; at_end: EXIT] MOVE",
    "IF A SEARCH T WHEN B NEXT SENTENCE ELSE EXIT.": "IF[then: SEARCH[when: NEXT_SENTENCE]; else: EXIT]",
    "IF A STRING B DELIMITED SIZE INTO C OVERFLOW EXIT ELSE GOBACK.":
        "IF[then: STRING[on_overflow: EXIT]; else: GOBACK]",
    "UNSTRING A INTO B NOT OVERFLOW EXIT. GOBACK.": "UNSTRING[not_on_overflow: EXIT] GOBACK",
    "IF A CALL 'X' EXCEPTION EXIT NOT EXCEPTION GO X END-IF GOBACK.":
        "IF[then: CALL[on_exception: EXIT; not_on_exception: GOTO]] GOBACK",
    "IF A CALL 'X' ON OVERFLOW EXIT. GOBACK.": "IF[then: CALL[on_overflow: EXIT]] GOBACK",
    "READ F AT END INSPECT A TALLYING N FOR ALL B NOT AT END STRING A DELIMITED SIZE INTO B END-READ.":
        "READ[at_end: INSPECT; not_at_end: STRING]",
    "READ F NOT END DISPLAY A AT END EXIT.": "READ[at_end: EXIT; not_at_end: DISPLAY]",
    "READ F AT END ADD 1 TO A SIZE ERROR EXIT NOT AT END GOBACK.":
        "READ[at_end: ADD[on_size_error: EXIT]; not_at_end: GOBACK]",
    "START F INVALID KEY WRITE R NOT INVALID KEY EXIT END-START.": "START[invalid_key: WRITE; not_invalid_key: EXIT]",
    "START F INVALID WRITE R NOT INVALID EXIT END-WRITE END-START.": "START[invalid_key: WRITE[not_invalid_key: EXIT]]",
    "WRITE R EOP EXIT NOT AT END-OF-PAGE GOBACK END-WRITE.": "WRITE[at_eop: EXIT; not_at_eop: GOBACK]",
    "EVALUATE A WHEN 1 WHEN 2 IF B EXIT WHEN OTHER GO X. GOBACK.":
        "EVALUATE[when:; when: IF[then: EXIT]; when: GOTO] GOBACK",
    "PERFORM 3 TIMES PERFORM P UNTIL A EXIT PERFORM END-PERFORM GOBACK.": "PERFORM[inline: PERFORM EXIT] GOBACK",
    "IF A JSON PARSE B INTO C ON EXCEPTION EXIT END-IF GOBACK.": "IF[then: JSON-PARSE[on_exception: EXIT]] GOBACK",
    "IF A EXEC SQL DELETE FROM S.T END-EXEC ELSE EXEC CICS RETURN END-EXEC. EXIT.":
        "IF[then: EXEC-SQL; else: EXEC-CICS] EXIT",
    # A phrase after a statement in an explicit scope is that statement's, and the terminator closes both.
    "EVALUATE TRUE WHEN A IF A SEARCH T WHEN B DISPLAY 'F' END-IF END-EVALUATE.":
        "EVALUATE[when: IF[then: SEARCH[when: DISPLAY]]]",
    "EVALUATE A WHEN 1 SEARCH T WHEN B EXIT WHEN C GOBACK END-SEARCH WHEN 2 STOP RUN END-EVALUATE.":
        "EVALUATE[when: SEARCH[when: EXIT; when: GOBACK]; when: STOP]",
    "EVALUATE A WHEN 1 SEARCH T WHEN B EXIT WHEN 2 GOBACK END-EVALUATE.":
        "EVALUATE[when: SEARCH[when: EXIT]; when: GOBACK]",
    "EVALUATE A WHEN 1 SEARCH T WHEN B IF C EXIT WHEN 2 GOBACK END-EVALUATE.":
        "EVALUATE[when: SEARCH[when: IF[then: EXIT]]; when: GOBACK]",
    "CALL 'X' ON EXCEPTION IF A CALL 'Y' NOT ON EXCEPTION EXIT END-IF.":
        "CALL[on_exception: IF[then: CALL[not_on_exception: EXIT]]]",
    "CALL 'X' ON EXCEPTION IF A CALL 'Y' END-IF NOT ON EXCEPTION EXIT.":
        "CALL[on_exception: IF[then: CALL]; not_on_exception: EXIT]",
    "STRING A DELIMITED SIZE INTO B ON OVERFLOW IF C STRING A DELIMITED SIZE INTO B NOT ON OVERFLOW EXIT END-IF.":
        "STRING[on_overflow: IF[then: STRING[not_on_overflow: EXIT]]]",
    "UNSTRING A INTO B ON OVERFLOW IF C UNSTRING A INTO B NOT ON OVERFLOW EXIT END-IF.":
        "UNSTRING[on_overflow: IF[then: UNSTRING[not_on_overflow: EXIT]]]",
    "INVOKE O 'M' ON EXCEPTION IF C INVOKE O 'N' NOT ON EXCEPTION EXIT END-IF.":
        "INVOKE[on_exception: IF[then: INVOKE[not_on_exception: EXIT]]]",
    "READ F AT END IF C READ G NOT AT END EXIT END-IF NOT AT END GOBACK.":
        "READ[at_end: IF[then: READ[not_at_end: EXIT]]; not_at_end: GOBACK]",
    "START F INVALID KEY PERFORM 2 TIMES READ G NOT INVALID KEY EXIT END-PERFORM END-START.":
        "START[invalid_key: PERFORM[inline: READ[not_invalid_key: EXIT]]]",
    "START F INVALID KEY READ G NOT INVALID KEY IF A EXIT END-IF END-START.":
        "START[invalid_key: READ; not_invalid_key: IF[then: EXIT]]",
}
# fmt: on


@pytest.mark.parametrize("text", CASES)
def test_nesting(text):
    assert outline(statements(text)) == CASES[text]

import re

import pytest
from fernwick.lexer import TokenType, tokenize
from hypothesis import given
from hypothesis import strategies as st


def written(text):
    return [token.raw_value for token in tokenize(text)]


def fixed(*lines):
    """Each line starts at the indicator column."""
    return "\n".join(f"{number:06}{line}" for number, line in enumerate(lines, 1))


@pytest.mark.parametrize(
    ("text", "tokens"),
    [
        ("IF A>=B+1 OR C<>-2.5", "IF A >= B + 1 OR C <> -2.5"),
        ("COMPUTE X=(A-B)**2/.5-1", "COMPUTE X = ( A-B ) ** 2 / .5 - 1"),
        ("MOVE T(I,J)(1:N- 1) TO 1ST-PLACE;B.", "MOVE T ( I , J ) ( 1 : N - 1 ) TO 1ST-PLACE ; B ."),
        ("MOVE 1.5E+10 TO A. GO 100-200.", "MOVE 1.5E+10 TO A . GO 100-200 ."),
        ("MOVE x'0D' NX\"0041\" Z'A' AX'1' *> 'comment", "MOVE x'0D' NX\"0041\" Z'A' AX '1'"),
        (
            "PIC IS $$,$$9.99CR. PICTURE 9(3).. PIC X, VALUE 1.",
            "PIC IS $$,$$9.99CR . PICTURE 9(3). . PIC X , VALUE 1 .",
        ),
        ("DECIMAL-POINT IS COMMA. MOVE 1,5 TO T(1, 2)", "DECIMAL-POINT IS COMMA . MOVE 1,5 TO T ( 1 , 2 )"),
        ("EXEC SQL A||B -- it's\n/* x\n' */ PIC ? END-EXEC", "EXEC SQL A | | B PIC ? END-EXEC"),
        (
            "\ufeffCBL APOST\nPROCESS X,Y\nID DIVISION.\nEJECT\n SKIP2.\nTITLE 'T'\nPROCESS.",
            "ID DIVISION . PROCESS .",
        ),
    ],
)
def test_words_and_symbols(text, tokens):
    assert written(text) == tokens.split()


def test_column_areas():
    text = fixed(" MOVE A".ljust(66) + "IGNORED", "*TO 'B", "/TO C", "DTO D", "", "     TO E\r") + "\n\tB\t.\x1a"
    assert [(t.value, t.location.line, t.location.column) for t in tokenize(text)] == [
        ("MOVE", 1, 8), ("A", 1, 13), ("TO", 6, 12), ("E", 6, 15), ("B", 7, 2), (".", 7, 4),
    ]  # fmt: skip
    assert written(fixed(" MOVE 'é' TO".ljust(65) + "BX"))[-1] == "B"


@pytest.mark.parametrize(
    ("first_line", "is_fixed"),
    [
        ("IDENTIFICATION DIVISION.", False),
        ("MOVE A TO B", False),
        ("    IF X", False),
        ("01 ABC PIC X.", False),
        ("PARA.", False),
        ("      *> note\nID DIVISION.", False),
        ("CHG001 ID DIVISION.", True),
        ("000100\n000200* note\n       ID DIVISION.", True),
        ("CBL LIB\n       ID DIVISION.", True),
    ],
)
def test_the_first_code_line_tells_the_format(first_line, is_fixed):
    assert ("SEQ001" in written(f"{first_line}\nSEQ001 X")) != is_fixed


@pytest.mark.parametrize(
    ("lines", "values"),
    [
        ((" MOVE LONG-   ", "*", "-    NAME TO 12", "-  34"), ["MOVE", "LONG-NAME", "TO", "1234"]),
        ((" 'AB", "-    'CD' X"), ["AB" + " " * 62 + "CD", "X"]),
        ((" " + "'A'".rjust(65), "-    ''B'"), ["A'B"]),
        ((" 'A'", "-    'B'"), ["A", "B"]),
        ((' "IT""S" \'\'',), ['IT"S', ""]),
    ],
)
def test_continuation_and_quotes(lines, values):
    assert [token.value for token in tokenize(fixed(*lines))] == values


def test_a_token_after_a_continued_one_keeps_its_place():
    assert str(tokenize(fixed(" 'AB", "-    'CD' X"))[1].location) == "Line 2, Column 17"


def test_comment_entries_are_not_read():
    text = fixed(" ID DIVISION.", " AUTHOR. O'NEIL.", "     DATA DIVISION IS 'HIS", " SECURITY.NONE", " DATA DIVISION.")
    assert written(text) == ["ID", "DIVISION", ".", "AUTHOR", ".", "SECURITY", ".", "DATA", "DIVISION", "."]


def test_token_types():
    tokens = tokenize("DATA DIVISION. 01 A PIC X VALUE ZERO. CALL 'IF' 10 RECORDS ! 'open")
    assert " ".join(token.type.name for token in tokens) == (
        "DIVISION_NAME KEYWORD PERIOD LEVEL_NUMBER IDENTIFIER KEYWORD PICTURE_STRING VALUE FIGURATIVE_CONSTANT "
        "PERIOD CALL STRING_LITERAL NUMERIC_LITERAL KEYWORD INVALID INVALID"
    )


@given(st.text(st.characters() | st.sampled_from("'\"-*\t\n .\ud800")))
def test_any_text_gives_tokens_that_stand_where_they_say(text):
    lines = re.split(r"\r\n|\r|\n", text.removeprefix("\ufeff"))
    for token in tokenize(text):
        if token.type is not TokenType.INVALID:
            assert lines[token.location.line - 1][token.location.column - 1] == token.raw_value[0]

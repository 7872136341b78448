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


def read_as_free(text):
    """Whether the text is read in free format. A last line that is a comment in fixed format, and shows
    nothing of the format, tells: in free format its first word is read."""
    return "PROBE" in written(f"{text}\nPROBE * X")


NUMBERED = [f"{n:06}{line}" for n, line in enumerate([" PROGRAM-ID. P.", " PROCEDURE DIVISION.", " MAIN.",
            "     DISPLAY 'A'.", "     GOBACK."], 2)]  # fmt: skip
UNNUMBERED = ["       PROGRAM-ID. P.", "       PROCEDURE DIVISION.", "       MAIN.", "           GOBACK."]
FREE = ["PROGRAM-ID. P.", "DATA DIVISION.", "WORKING-STORAGE SECTION.", "    01 A PIC X.", "    01 B PIC X.",
        "    01 C PIC X.", "    01 D PIC X.", "    01 E PIC X.", "PROCEDURE DIVISION.", "    IF A = B",
        "        DISPLAY A", "    END-IF"]  # fmt: skip


@pytest.mark.parametrize(
    ("lines", "is_free"),
    [
        # A line alone.
        (["IDENTIFICATION DIVISION."], True),
        (["MOVE A TO B"], True),
        (["    IF X"], True),
        (["01 ABC PIC X."], True),
        (["PARA."], True),
        (["      *> note", "ID DIVISION."], True),
        (["CHG001 ID DIVISION."], False),
        (["000100", "000200* note", "       ID DIVISION."], False),
        (["CBL LIB", "       ID DIVISION."], False),
        # Whatever the sequence area of the first line holds, the lines as a whole are in fixed format.
        (["FIX 01 IDENTIFICATION DIVISION.", *NUMBERED], False),
        (["A.B.C. IDENTIFICATION DIVISION.", *NUMBERED], False),
        (["MOVE   IDENTIFICATION DIVISION.", *NUMBERED], False),
        (["      *> note", "ID DIVISION.", *NUMBERED], False),
        (["FIX 01 IDENTIFICATION DIVISION.", *UNNUMBERED], False),
        (["       IDENTIFICATION DIVISION.", "FIX 01     DISPLAY 'A'", "A.B.C.     DISPLAY 'B'", *UNNUMBERED], False),
        (["       ID DIVISION.", " MOVE  'AB", "      -    'CD'."], False),
        # Free format, level numbers and short words in columns 1 to 6, and lines indented past them.
        (["IDENTIFICATION DIVISION.", *FREE], True),
        (["ID DIVISION.", "PROGRAM-ID. P.", "PROCEDURE DIVISION.", *["\tDISPLAY 'A'"] * 20], True),
        (["ID DIVISION.", "PROGRAM-ID. P.", "PROCEDURE DIVISION.", *["        DISPLAY 'A'"] * 20], True),
        # A line of fixed format ends at column 80.
        ([*UNNUMBERED, "           DISPLAY " + "'A'".rjust(62)], True),
        ([*UNNUMBERED, "\t" * 10 + "DISPLAY 'A'"], True),
        ([*UNNUMBERED, "\t    DISPLAY\t'A'\t'B'"], False),
        ([*UNNUMBERED, "           DISPLAY 'A'".ljust(72) + "TAG00001" + " " * 20], False),
        # A directive before the code names the format.
        ([">>SOURCE FORMAT IS FREE", *NUMBERED], True),
        ([">>SOURCE FIXED", "IDENTIFICATION DIVISION.", *FREE], False),
        # Lines after a directive are in the format it names, and tell nothing of those before it.
        (["IDENTIFICATION DIVISION.", ">>SOURCE FIXED", *NUMBERED], False),
        (["       ID DIVISION.", ">>SOURCE FREE", "IDENTIFICATION DIVISION.", *FREE], True),
    ],
)
def test_the_lines_as_a_whole_tell_the_format(lines, is_free):
    assert read_as_free("\n".join(lines)) == is_free


@pytest.mark.parametrize("first", ["FIX 01 IDENTIFICATION DIVISION.", "A.B.C. IDENTIFICATION DIVISION.", "MOVE"])
def test_the_sequence_area_is_never_code(first):
    tokens = tokenize("\n".join([first, *NUMBERED]))
    assert [token.value for token in tokens[:3]] == (["IDENTIFICATION", "DIVISION", "."] if first != "MOVE" else
                                                     ["PROGRAM-ID", ".", "P"])  # fmt: skip
    assert all(token.location.column >= 8 for token in tokens)


def debugging(mode=" WITH DEBUGGING MODE", *more):
    return fixed(
        " IDENTIFICATION DIVISION.", " PROGRAM-ID. P.", " ENVIRONMENT DIVISION.", " CONFIGURATION SECTION.",
        f" SOURCE-COMPUTER. IBM-370{mode}.", "D    DISPLAY 'RIGHT AFTER'", " OBJECT-COMPUTER. IBM-370.",
        " PROCEDURE DIVISION.", "     MOVE A TO B", "D    DISPLAY A", "d    DISPLAY B", *more,
    )  # fmt: skip


@pytest.mark.parametrize(
    ("text", "displayed"),
    [
        (debugging(), ["'RIGHT AFTER'", "A", "B"]),
        (debugging(" DEBUGGING MODE"), ["'RIGHT AFTER'", "A", "B"]),
        (debugging("\n       WITH DEBUGGING\n       MODE"), ["'RIGHT AFTER'", "A", "B"]),
        (debugging(""), []),
        (debugging(". OBJECT-COMPUTER. X DEBUGGING MODE"), []),
        # The program and those that it contains, and none after it.
        (debugging(" WITH DEBUGGING MODE", " ID DIVISION.", "D    DISPLAY C", " END PROGRAM Q.", "D    DISPLAY D",
                   " END PROGRAM P.", "D    DISPLAY E", " ID DIVISION.", "D    DISPLAY F"),
         ["'RIGHT AFTER'", "A", "B", "C", "D"]),
        (debugging("", " ID DIVISION.", " SOURCE-COMPUTER. X DEBUGGING MODE.", "D    DISPLAY C", " END PROGRAM Q.",
                   "D    DISPLAY D"), ["C"]),
    ],
)  # fmt: skip
def test_debugging_lines_are_code_only_in_debugging_mode(text, displayed):
    words = written(text)
    assert [words[i + 1] for i, word in enumerate(words) if word == "DISPLAY"] == displayed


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

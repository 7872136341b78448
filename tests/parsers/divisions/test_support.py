import logging
from types import SimpleNamespace

import pytest
from fernwick import ErrorRecoveryMode, ParseError
from fernwick.core.lexeme_cursor import LexemeCursor
from fernwick.lexer import Token, TokenType, tokenize
from fernwick.parsers.divisions.division_edges import (
    is_paragraph_or_section_start,
    is_section_marker,
    is_statement_keyword,
)
from fernwick.parsers.divisions.division_salvage import StatementRecoveryHandler
from fernwick.parsers.divisions.record_layout import FileDescriptionClauseParser
from fernwick.parsers.divisions.verb_catalog import create_statement_registry

FILLER = {"_": Token(TokenType.WHITESPACE, " "), "#": Token(TokenType.COMMENT, "note")}


def cursor_over(text):
    """`_` and `#` stand for a whitespace and a comment token."""
    return LexemeCursor([FILLER.get(token.raw_value, token) for token in tokenize(f"IF {text}")[1:]])


@pytest.mark.parametrize(
    ("text", "starts"),
    [
        ("", False), ("A.", True), ("A section", True), ("A _ .", False), ("A", False), ("1000.", True),
        (". _ # A _ .", True), (". A", True), (". A # .", False), (". 12.5 .", False), (". RAISE.", False),
        ("'A'.", False), (". _ _ _ _ _ _ _ A .", True), (". _ _ _ _ _ _ _ A _ .", False), ("END-IF.", False),
    ],
)  # fmt: skip
def test_headers(text, starts):
    cursor = cursor_over(text)
    assert (is_paragraph_or_section_start(cursor), cursor.position) == (starts, 0)


def test_section_markers_and_verbs():
    assert [is_section_marker(cursor_over(text)) for text in ("A _ SECTION", "A _ _ SECTION", "A 'SECTION'")] == [
        True,
        False,
        False,
    ]
    assert is_statement_keyword("purge") and not is_statement_keyword("USING")


def handler(host=None):
    return StatementRecoveryHandler(SimpleNamespace(host=host, _statement_registry=create_statement_registry()))


@pytest.mark.parametrize(
    ("text", "position"),
    [
        ("X Y. Z", 3),
        ("_ PARA.", 1),
        ("X PARA. Z", 3),
        ("MOVE A", 0),
        ("EXHIBIT '.' 'MOVE' GOBACK", 3),
        ("X Y", 2),
    ],
)
def test_skipping(text, position):
    cursor = cursor_over(text)
    handler().skip_to_next_statement(cursor)
    assert cursor.position == position


def test_warnings_go_to_the_host_or_else_to_the_log(caplog):
    warnings = []
    for token in (None, *tokenize("end-if\nexhibit"), Token(TokenType.IDENTIFIER, "50%s")):
        handler(SimpleNamespace(add_warning=warnings.append)).warn_unsupported_statement(token)
        handler(SimpleNamespace(add_warning="not callable")).warn_unsupported_statement(token)
    assert warnings == caplog.messages
    assert [warning.split(" skipped: ")[0] for warning in warnings] == [
        "Unsupported statement 'EXHIBIT' at line 2",
        "Unparsed tokens starting at '50%S'",
    ]


def test_the_recovery_policy(caplog):
    caplog.set_level(logging.DEBUG)
    errors, cursor = [], cursor_over("X Y. Z")
    host = SimpleNamespace(add_error=errors.append, error_recovery=ErrorRecoveryMode.FAIL_FAST)
    error = handler().wrap_unexpected(KeyError("k"), cursor.peek())
    assert (error.message, error.line_number, error.column) == (
        "Unexpected error parsing statement: 'k'",
        1,
        4,
    )

    with pytest.raises(ParseError) as raised:
        handler(host).handle_statement_error(error, cursor.peek(), cursor)
    assert (raised.value, errors, cursor.position) == (error, [error], 0)
    assert caplog.messages == [
        f"Statement error at line 1 (token 'X'): {error}",
        "FAIL_FAST: re-raising statement error",
    ]

    error._already_recorded, host.error_recovery = True, "anything else"
    handler(host).handle_statement_error(error, None, cursor)
    assert (errors, cursor.position) == ([error], 3)


@pytest.mark.parametrize(
    ("text", "clauses"),
    [
        (
            "IS GLOBAL BLOCK 2 TO 10 RECORDS.",
            {"global": True, "block_contains": {"min": 2, "max": 10, "unit": "RECORDS"}},
        ),
        (
            "LABEL RECORD IS OMITTED RECORD CONTAINS\n10 CHARACTERS\n",
            {"label_records": "OMITTED", "record": {"varying": False, "min": None, "max": 10}},
        ),
        (
            "RECORD VARYING TO 100 DEPENDING ON Len.",
            {"record": {"varying": True, "min": 100, "max": 100, "depending_on": "Len"}},
        ),
        (
            "DATA RECORDS ARE A, B RECORDING MODE f CODE-SET.",
            {"data_records": ["A", "B"], "recording_mode": "f"},
        ),
        ("VALUE OF ID IS 'DATA' LINAGE.", {"value_of": "OF ID IS DATA", "linage": ""}),
    ],
)
def test_file_clauses(text, clauses):
    cursor = cursor_over(f"{text} 01 REC")
    assert list(FileDescriptionClauseParser().parse_fd_clauses(cursor).items()) == list(clauses.items())
    assert cursor.peek().value == "01"

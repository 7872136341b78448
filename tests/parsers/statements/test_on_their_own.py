"""The statement parsers under a caller's own cursor, context and host."""

from types import SimpleNamespace

import pytest
from cobol import outline
from fernwick import ParseError
from fernwick.core.interfaces import IStatementParser, ParseContext
from fernwick.core.lexeme_cursor import LexemeCursor
from fernwick.lexer import Token, TokenType, tokenize
from fernwick.parsers.divisions.verb_catalog import create_statement_registry
from fernwick.parsers.statements import _utils
from hypothesis import given
from hypothesis import strategies as st
from trees import HERE, statement


class Host:
    def __init__(self):
        self.reports = []
        self.add_error = self.add_warning = self.reports.append

    def create_error(self, message, location):
        return message


def run(tokens, registry=None, attach_registry=True, known=frozenset()):
    """Parses one statement. Returns its node, the text that is left, and the reports."""
    cursor = LexemeCursor(tokenize(tokens) if isinstance(tokens, str) else tokens)
    host, registry = Host(), registry or create_statement_registry()
    cursor.context = ParseContext(host, registry, known)
    if attach_registry:
        cursor._registry = registry
    node = cursor.context.parse_nested_statement(cursor)
    rest = iter(lambda: None if cursor.is_empty() else cursor.consume(), None)
    return node, " ".join(token.value or "" for token in rest), host.reports


def test_the_registry_asks_in_order():
    registry = create_statement_registry()
    names = [type(parser).__name__.removesuffix("StatementParser") for parser in registry.parsers]
    assert len(set(names)) == 50 and names[:5] == ["ExecSql", "ExecCics", "ExecIms", "XmlJson", "If"]
    assert registry.parsers[0] is not create_statement_registry().parsers[0]
    for text, name in [
        ("XML GENERATE A", "XmlJson"),
        ("GENERATE A", "Generate"),
        ("EXEC DLI", "ExecIms"),
        ("'CALL'", None),
    ]:
        found = registry.find_parser(LexemeCursor(tokenize(text)))
        assert (found and names[registry.parsers.index(found)]) == name


@pytest.mark.parametrize(
    ("text", "rest", "reports"),
    [
        ("CALL 'A' END-CALL. X", ". X", []),
        ("CALL 'A' RETURNING 'R'", "R", []),
        ("CALL 'A' ON SIZE ERROR", "ON SIZE ERROR", []),
        ("CALL", "", ["CALL statement requires a program name (literal or variable)"]),
        ("CALL. X", "X", ["Expected program name (literal or identifier), found PERIOD"]),
        ("DISPLAY A WITH B", "B", []),
        ("DISPLAY A AT LINE 1 COLUMN 2 LINE 3", "LINE 3", []),
        ("DISPLAY T(1. X", "X", ["Missing ')' to close this '('"]),
        ("INITIALIZE A REPLACING NUMERIC BY 0 WITH FILLER", "WITH FILLER", []),
        ("INSPECT A TALLYING N FOR FIRST 'X'. X", "X", []),
        ("STRING A INTO B END-STRING. X", "X", []),
        ("SET A TO ENTRY 'B'", "B", []),
        ("INVOKE 1", "1", ["INVOKE statement requires an object identifier"]),
        ("INVOKE A 1", "1", ["INVOKE statement requires a method name (literal or identifier)"]),
        ("SEARCH T WHEN A EXIT END-IF", "END-IF", []),
        ("CLOSE A 'B'.", "B .", []),
        ("JSON PARSE.", ".", ["JSON PARSE requires an operand"]),
        ("XML GENERATE A FROM", "", ["XML GENERATE requires a source item after FROM"]),
    ],
)
def test_where_a_statement_ends(text, rest, reports):
    assert run(text)[1:] == (rest, reports)


@pytest.mark.parametrize(
    "text",
    ["DISPLAY A", "INSPECT A TALLYING N FOR ALL B", "STRING A", "UNSTRING A INTO B", "SET A", "CLOSE A"],
)
def test_a_paragraph_name_after_a_missing_period(text):
    _, rest, reports = run(f"{text}\nNEXT-ONE.")
    assert rest == "NEXT-ONE ." and len(reports) == 1 and "'NEXT-ONE' at line 2" in reports[0]
    assert run(f"{text}\n     LAST-OPERAND.")[1:] == run(f"{text}\nKNOWN.", known={"KNOWN"})[1:] == ("", [])


def test_call_handlers_need_the_registry_on_the_cursor():
    node, rest, reports = run("CALL 'A' ON EXCEPTION\nMOVE 1 TO B END-CALL X", attach_registry=False)
    assert (node.on_exception, rest) == (None, "X")
    assert reports == [
        "Unsupported statement 'MOVE' at line 2 skipped inside a CALL exception/overflow handler: no parser is "
        "registered for this verb; its tokens were discarded up to the next statement boundary"
    ]


def test_a_parser_written_in_python_joins_in():
    class Exhibit(IStatementParser):
        def matches(self, lexeme_cursor):
            return _utils.matches_keyword(lexeme_cursor, TokenType.IDENTIFIER, "EXHIBIT")

        def parse(self, lexeme_cursor, context=None):
            node, _ = _utils.create_statement(lexeme_cursor, lambda location: statement("EXHIBIT"))
            node._set_clause("on_exception", _utils.collect_clause_stmts(lexeme_cursor, {"DONE"}))
            lexeme_cursor.expect("done")
            _utils.consume_period(lexeme_cursor)
            return node

    registry = create_statement_registry()
    registry.register(Exhibit())
    node, rest, _ = run("IF A exhibit GOBACK done. ELSE", registry)
    assert (outline([node]), outline(node.then_statements[0].children), rest) == (
        "IF[then: EXHIBIT]",
        "GOBACK",
        "ELSE",
    )


def test_filler_and_foreign_tokens():
    blank = Token(TokenType.WHITESPACE, " ")
    words = [
        (TokenType.DISPLAY, "display"),
        (TokenType.STRING_LITERAL, "UPON"),
        (TokenType.IDENTIFIER, "upon"),
        (TokenType.IDENTIFIER, "D"),
    ]
    tokens = [each for kind, value in words for each in (blank, SimpleNamespace(type=kind, value=value, location=HERE))]
    node, rest, _ = run(tokens)
    assert (node.display_items, node.output_device, node.location, rest) == (['"UPON"'], "D", HERE, "")


VOCABULARY = tokenize(
    "IF ELSE WHEN NOT ON AT END ( ) . , A 1 'x' OF TO BY ALL FOR INTO USING EXCEPTION OVERFLOW EXEC SQL PARSE ="
)
VERBS = tokenize("IF " + " ".join(sorted(_utils.STATEMENT_KEYWORDS)))
ODD = [Token(kind, value) for kind in TokenType for value in (None, "")]


@given(
    st.sampled_from(VERBS),
    st.lists(st.sampled_from(VOCABULARY) | st.sampled_from(VERBS) | st.sampled_from(ODD)),
)
def test_no_token_list_stalls_a_parser(verb, tokens):
    try:
        node, _, _ = run([verb, *tokens])
    except ParseError:
        return
    assert node is None or node.to_json()

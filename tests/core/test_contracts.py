import pickle
from types import SimpleNamespace

import pytest
from fernwick import _errors
from fernwick.core.exceptions import ParseError, TokenMismatch, UnexpectedEndOfInput
from fernwick.core.interfaces import IDivisionParser, ILexemeCursor, IStatementParser, ParseContext
from fernwick.core.lexeme_cursor import LexemeCursor
from fernwick.core.registry import StatementParserRegistry
from fernwick.lexer import Token, TokenType
from trees import HERE, statement


def words(*texts):
    return [Token(TokenType.NEWLINE if text == "\n" else TokenType.IDENTIFIER, text, HERE) for text in texts]


class Verb(IStatementParser):
    def __init__(self, verb):
        self.verb = verb

    def matches(self, lexeme_cursor):
        return lexeme_cursor.peek().value.startswith(self.verb)

    def parse(self, lexeme_cursor, context=None):
        lexeme_cursor.consume()
        node = statement(self.verb)
        node.set_metadata("context", context)
        return node


def test_the_cursor_reads_a_shared_list():
    tokens = words("\n", "perform", "X")
    cursor = LexemeCursor(tokens)
    assert cursor.peek(-1) is cursor.peek(3) is None and cursor.peek(offset=2) is tokens[2]
    assert cursor.peek(2**64) is cursor.peek(-(2**64)) is None
    cursor.skip_whitespace_and_comments()
    assert cursor.match(TokenType.PERIOD, TokenType.IDENTIFIER) and not cursor.match()
    with pytest.raises(TokenMismatch) as raised:
        cursor.expect("add")
    assert raised.value.args == ("add", "perform") and cursor.expect("PERFORM") is tokens[1]
    cursor.consume()
    with pytest.raises(UnexpectedEndOfInput, match="Expected 'Y'"):
        cursor.expect("Y")
    with pytest.raises(UnexpectedEndOfInput):
        cursor.consume()
    tokens += words("Y")
    assert cursor.is_empty() and cursor.consume() is tokens[3]


@pytest.mark.parametrize(("error", "position"), [(ValueError, 1), (KeyboardInterrupt, 2)])
def test_a_transaction_rolls_back_on_errors_only(error, position):
    cursor = LexemeCursor(words("A", "B"))
    with cursor.transaction():
        cursor.consume()
    with pytest.raises(error), cursor.transaction():
        cursor.consume()
        raise error
    assert cursor.position == position


def test_interfaces_are_abstract():
    class Half(IStatementParser):
        def matches(self, lexeme_cursor):
            return True

    for kind in (ILexemeCursor, IDivisionParser, Half):
        with pytest.raises(TypeError, match="abstract"):
            kind()

    methods = dict.fromkeys(
        ["__init__", "peek", "consume", "expect", "is_empty", "skip_whitespace_and_comments"], lambda _: None
    )
    cursor = type("Minimal", (ILexemeCursor,), methods)()
    cursor.context = "ignored"
    assert cursor.context is None


def test_a_nested_statement_goes_to_the_first_parser_that_matches():
    registry = StatementParserRegistry()
    for verb in ("GOBACK", "GO", "G"):
        registry.register(Verb(verb))
    context = ParseContext(SimpleNamespace(parse_statement=lambda: "from the host"), registry)
    cursor = LexemeCursor(words("\n", "GOTO", "\n", "X"))
    node = context.parse_nested_statement(cursor)
    assert (node.statement_type, node.metadata) == ("GO", {"context": context})
    assert context.parse_nested_statement(cursor) is None and cursor.position == 3
    assert context.parse_nested_statement() == "from the host"
    assert ParseContext(None).parse_nested_statement(cursor) is None


def test_errors_reach_a_host_that_takes_them():
    errors = []
    context = ParseContext(
        SimpleNamespace(create_error=lambda *given: given, add_error=errors.append, current_section="S")
    )
    for where in (words("A")[0], HERE, "elsewhere"):
        context.error("bad", where)
    assert errors == [("bad", HERE), ("bad", HERE), ("bad", None)]
    assert (context.current_section, context.current_division, context.known_data_names) == (
        "S",
        None,
        frozenset(),
    )
    ParseContext(None).error("lost")


@pytest.mark.parametrize(
    ("error", "text"),
    [
        (ParseError("Bad", location=HERE), "Bad (line 1, column 8)"),
        (ParseError("Bad", line_number=3), "Bad (line 3)"),
        (TokenMismatch("A", "B"), "Expected 'A', found 'B'"),
        (UnexpectedEndOfInput(), "Unexpected end of input"),
    ],
)
def test_errors_survive_pickling(error, text):
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), str(copy), vars(copy)) == (type(error), text, vars(error))
    assert isinstance(copy, _errors.ParseError)

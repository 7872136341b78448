import json

import pytest
from fernwick.models import statements as nodes
from fernwick.models.sql_statements import FetchStatement, SQLStatementType, _strip_sql_literals_and_comments
from fernwick.models.statements.io import InvalidKeyClauseMixin, LockClauseMixin
from trees import HERE, statement

BASE_KEYS = ["node_type", "statement_type", "operands", "location", "metadata"]
KEYED = "invalid_key_clause not_invalid_key_clause"


def own(node):
    return {key: value for key, value in node.to_dict().items() if key not in BASE_KEYS}


def condition(name="A"):
    return nodes.ConditionalExpression(name, "CONDITION_NAME", None, HERE)


@pytest.mark.parametrize(
    ("name", "kind", "keys", "flags"),
    [
        (
            "IORead",
            "READ",
            "file_name record_name into_target key_name access_mode lock_scope with_lock with_nowait "
            f"at_end_clause not_at_end_clause {KEYED} retry_count",
            "has_invalid_key has_at_end uses_lock",
        ),
        (
            "IOWrite",
            "WRITE",
            "file_name record_name from_clause advancing_clause advancing_mode lock_scope delete_record "
            f"with_lock at_eop_clause not_at_eop_clause {KEYED} retry_count",
            "has_invalid_key uses_advancing uses_lock",
        ),
        (
            "IOOpen",
            "OPEN",
            "open_mode file_names file_modes with_reposition reel_unit_control",
            "has_reel_unit",
        ),
        ("IOClose", "CLOSE", "file_names close_options", "has_lock has_reel_unit"),
        (
            "IOAccept",
            "ACCEPT",
            "target from_source environment_name at_line at_column with_cursor color_attribute "
            "with_beep with_no_echo secure timeout_value auto_skip upper",
            "has_environment_name has_position",
        ),
        (
            "IORewrite",
            "REWRITE_STATEMENT",
            f"file_name record_name from_clause {KEYED} with_lock",
            "has_invalid_key uses_lock",
        ),
        ("IODelete", "DELETE_STATEMENT", f"file_name {KEYED} with_lock", "has_invalid_key uses_lock"),
        ("IOStart", "START_STATEMENT", f"file_name key_condition key_name {KEYED}", "has_invalid_key"),
        ("IOUnlock", "UNLOCK_STATEMENT", "file_name record_scope", "has_record_scope"),
        ("Evaluate", "EVALUATE", "subjects when_clauses default_when", ""),
        ("If", "IF", "condition then_statements else_statements", ""),
        (
            "Perform",
            "PERFORM",
            "target_paragraph thru_paragraph perform_type times_count until_condition test_timing "
            "varying_clause inline_statements",
            "",
        ),
        ("Go", "GOTO", "target_paragraph target_paragraphs depending_on_variable", ""),
        ("Stop", "STOP", "stop_type returning", ""),
        ("Search", "SEARCH", "", ""),
        ("Divide", "DIVIDE", "", ""),
        ("Compute", "COMPUTE", "targets expression expression_tree", ""),
    ],
)
def test_a_new_node(name, kind, keys, flags):
    node = getattr(nodes, f"{name}Statement")(location=HERE)
    assert node.statement_type == kind
    assert list(json.loads(node.to_json())) == BASE_KEYS + keys.split()
    assert list(node.metadata.items()) == [(flag, False) for flag in flags.split()]


def test_a_clause_keeps_the_list_it_is_given_and_flags_never_go_back():
    read, body = nodes.IOReadStatement(HERE), [statement("A")]
    read.set_at_end_clause(body)
    assert read.at_end_clause is body and own(read)["at_end_clause"] == [body[0].to_dict()]
    read.set_at_end_clause([])
    read.set_invalid_key_clause(None)
    read.set_lock_mode(with_lock=True)
    read.set_lock_mode(with_nowait=True)
    assert read.children == body and (read.with_lock, read.lock_scope) == (False, "record")
    assert read.metadata == {"has_invalid_key": False, "has_at_end": True, "uses_lock": True}
    assert isinstance(read, InvalidKeyClauseMixin) and not isinstance(read, LockClauseMixin)
    assert (read.invalid_key_clause, nodes.IOStartStatement(HERE).invalid_key_clause) == (None, [])


@pytest.mark.parametrize(
    ("arguments", "value", "unit"),
    [
        ({"lines": 2}, 2, "LINES"),
        ({}, None, None),
        # Zero lines is an overprint.
        ({"lines": 0}, 0, "LINES"),
        ({"lines": 0, "page": True}, "PAGE", "CHANNEL"),
        ({"page": True}, "PAGE", "CHANNEL"),
        ({"lines": 3, "page": True}, 3, "CHANNEL"),
        ({"lines": 3, "identifier": "N"}, "N", "LINES"),
        ({"identifier": "N", "mnemonic": "TOP"}, "TOP", "MNEMONIC"),
    ],
)
def test_advancing(arguments, value, unit):
    write = nodes.IOWriteStatement(HERE)
    write.set_advancing("after", **arguments)
    assert write.advancing_clause == {"type": "AFTER", "value": value, "unit": unit}


def test_a_file_named_twice():
    opened, closed = nodes.IOOpenStatement(HERE), nodes.IOCloseStatement(HERE)
    for name, mode in (("A", "input"), ("B", None), ("A", "extend")):
        opened.add_file(name, mode)
    closed.add_file("A", unit=True)
    closed.add_file("A", with_lock=True)
    assert (opened.operands, opened.file_modes) == (["A", "B"], {"A": "EXTEND"})
    assert closed.close_options == {"A": {"reel": False, "unit": True, "no_rewind": False, "with_lock": False}}
    assert closed.metadata == {"has_lock": False, "has_reel_unit": True}


def test_wrong_arguments_store_nothing():
    unlock, perform = nodes.IOUnlockStatement(HERE), nodes.PerformStatement(HERE)
    for misuse in (
        lambda: unlock.set_record_scope(None),
        lambda: unlock.set_file_name(1),
        lambda: perform.set_until_clause(None),
    ):
        with pytest.raises(TypeError):
            misuse()
    with pytest.raises(ValueError, match=r"^Invalid test timing: during$"):
        perform.set_test_timing("during")
    assert own(unlock) == {"file_name": None, "record_scope": None} and not unlock.metadata["has_record_scope"]
    assert perform.test_timing == "BEFORE" and perform.set_test_timing("after").test_timing == "AFTER"


def test_perform_varying():
    perform, first, second = nodes.PerformStatement(HERE), condition("A"), condition("B")
    perform.set_thru_paragraph("LAST")
    perform.set_target_paragraph("FIRST")
    perform.set_varying_clause("I", "1", "2", first)
    perform.add_after_clause("J", "3", "4", second)
    assert (perform.operands, perform.children, perform.perform_type) == (
        ["FIRST", "LAST"],
        [first, second],
        "VARYING",
    )
    assert own(perform)["varying_clause"] == {"variable": "I", "from_value": "1", "by_value": "2"}
    assert own(perform)["after_clauses"][0]["until_condition"] == second.to_dict()


def test_branches_attach_what_they_hold():
    evaluate, search, body = nodes.EvaluateStatement(HERE), nodes.SearchStatement(HERE), statement("A")
    evaluate.add_subject("GRADE")
    evaluate.add_subject(computed := nodes.CobolExpression(HERE, "+", ["A", "1"]))
    search.add_when_clause("K = 1", [body])
    assert (evaluate.operands, evaluate.children, body.parent) == (["GRADE"], [computed], search)
    assert own(evaluate)["subjects"] == ["GRADE", computed.to_dict()]
    assert own(search) == {"when_clauses": [{"condition": "K = 1", "statements": [body.to_dict()]}]}


def test_repeated_targets():
    go, divide = nodes.GoStatement(HERE), nodes.DivideStatement(HERE)
    for name in "ABA":
        go.add_target_paragraph(name)
        divide.set_target(name)
    divide.set_remainder("R")
    divide.set_on_size_error_clause([statement("X")])
    assert (go.target_paragraph, go.target_paragraphs) == ("A", ["A", "B"])
    assert (divide.targets, divide.operands) == (["A", "B", "A"], ["A", "B", "R"])
    assert list(own(divide)) == ["target", "targets", "on_size_error", "remainder"]


def test_a_long_list_keeps_each_name_once_while_python_edits_it():
    names = [f"F{i}" for i in range(100)]
    opened = nodes.IOOpenStatement(HERE)
    for name in names * 2:
        opened.add_file(name, "INPUT")
    assert opened.file_names == opened.operands == names
    opened.file_names.remove("F7")
    opened.file_names[0] = "NEW"
    for name in ("F7", "F8", "NEW", "F0"):
        opened.add_file(name, None)
    assert opened.file_names == ["NEW", *names[1:7], *names[8:], "F7", "F0"]


def test_a_python_subclass_can_add_clauses():
    class Guarded(nodes.CobolStatement):
        def to_dict(self):
            return super().to_dict() | self._serialize_clauses("on_exception", "on_overflow", omit_empty=True)

    guarded, body = Guarded("GUARDED", HERE), statement("A")
    guarded._set_clause("on_exception", [body])
    assert body.parent is guarded and own(guarded) == {"on_exception": [body.to_dict()]}


def test_sql_nodes():
    fetch = FetchStatement(HERE)
    assert fetch.sql_type is SQLStatementType.FETCH and fetch.sql_type == "FETCH"
    assert json.loads(fetch.to_json())["sql_type"] == "FETCH"
    scrubbed = _strip_sql_literals_and_comments("A 'INTO :X' -- :Y\n/* :Z */ INTO :B--C 'open")
    assert scrubbed.split() == ["A", "INTO", ":B--C"]

import pytest
from cobol import parse
from fernwick.analysis import DynamicCallAnalyzer
from fernwick.models.statements import CallStatement, MoveStatement
from trees import HERE, program_of

INCOMPLETE = "possible_values_incomplete"


def traced(procedure, data=""):
    """The analyzer after a run, and the CALLs of the program by the name they call; the last of a name."""
    program = parse(procedure, data)
    analyzer = DynamicCallAnalyzer()
    assert analyzer.analyze(program) is None
    analyzer.program = program  # Nodes do not keep their parents alive.
    return analyzer, {call.operands[0]: call for call in program.find_statements("CALL")}


def move(source, *targets):
    node = MoveStatement(HERE)
    node.source, node.targets = source, list(targets)
    return node


def dynamic_call(name):
    node = CallStatement(HERE)
    node.set_called_program(name, is_dynamic=True)
    return node


def test_every_move_counts_wherever_it_stands_and_calls_get_the_sorted_values():
    analyzer, found = traced(
        """
        MAIN.
            ADD 1 TO WS-COUNT ON SIZE ERROR MOVE 'ERRPGM' TO WS-PGM END-ADD.
            IF WS-COUNT > 99999 MOVE "ZPGM" TO WS-PGM END-IF.
            CALL WS-PGM ON EXCEPTION CALL WS-PGM END-CALL.
            CALL 'STATIC'.
            STOP RUN.
        NEVER-REACHED.
            MOVE 'APGM' TO WS-PGM.
        """,
        data="01 WS-PGM PIC X(8) VALUE 'PROGA'.\n01 WS-COUNT PIC 9(5).",
    )
    expected = ["APGM", "ERRPGM", "PROGA", "ZPGM"]
    inner = found["WS-PGM"]
    assert inner.possible_values == expected and INCOMPLETE not in inner.metadata
    assert inner.parent.possible_values == expected
    assert found["STATIC"].possible_values == [] and found["STATIC"].metadata == {}
    assert analyzer.get_variable_values("ws-pgm") == expected
    assert analyzer.get_all_tracked_variables() == ["WS-PGM"]


def test_a_move_copies_what_its_source_holds_when_it_is_met():
    analyzer, found = traced(
        """
        MAIN.
            MOVE WS-B TO WS-C.
            MOVE WS-A TO WS-B.
            MOVE 'Y' TO WS-A.
            MOVE WS-A TO WS-D.
            MOVE 'Z' TO WS-A.
            MOVE WS-A TO WS-D.
            CALL WS-B. CALL WS-C. CALL WS-D.
        """,
        data="01 WS-A PIC X VALUE 'X'.",
    )
    # B took A before A gained Y; D took A twice, and has everything A had by the second time.
    assert found["WS-B"].possible_values == ["X"] and INCOMPLETE not in found["WS-B"].metadata
    assert found["WS-C"].possible_values == [] and found["WS-C"].metadata[INCOMPLETE] is True
    assert analyzer.get_variable_values("WS-D") == ["X", "Y", "Z"]
    assert analyzer.get_variable_values("WS-C") == []
    assert analyzer._incomplete_variables == {"WS-C"}


def test_an_unknown_source_marks_its_targets_and_the_mark_travels_with_the_values():
    analyzer, found = traced(
        """
        MAIN.
            MOVE WS-INPUT TO WS-PGM.
            MOVE WS-PGM TO WS-COPY WS-OTHER.
            MOVE WS-TABLE(1) TO WS-BARE.
            CALL WS-PGM. CALL WS-COPY. CALL WS-BARE. CALL WS-UNTOUCHED.
        """,
        data="01 WS-PGM PIC X(8) VALUE 'PROGA'.",
    )
    for name in ("WS-PGM", "WS-COPY"):
        assert (found[name].possible_values, found[name].metadata[INCOMPLETE]) == (["PROGA"], True)
    assert (found["WS-BARE"].possible_values, found["WS-BARE"].metadata) == ([], {INCOMPLETE: True})
    assert found["WS-UNTOUCHED"].metadata == {}
    assert analyzer._incomplete_variables == {"WS-PGM", "WS-COPY", "WS-OTHER", "WS-BARE"}
    assert analyzer._variable_values == {name: {"PROGA"} for name in ("WS-PGM", "WS-COPY", "WS-OTHER")}


@pytest.mark.parametrize(
    ("source", "values"),
    [
        ("ZERO", ["0"]),
        ("zeroes", ["0"]),
        ("SPACES", [" "]),
        ("LOW-VALUE", ["\x00"]),
        ("HIGH-VALUES", ["\xff"]),
        ("12.50", ["12.50"]),
        ("-5", ["-5"]),
        ("'it''s'", ["it''s"]),
        ("''", []),
    ],
)
def test_literals_and_figurative_constants_give_their_values(source, values):
    analyzer = DynamicCallAnalyzer()
    analyzer.analyze(program_of(move(source, "X", "y")))
    assert [analyzer.get_variable_values(name) for name in ("X", "Y")] == [values, values]
    assert analyzer._incomplete_variables == set()


def test_value_clauses_are_taken_as_written_when_they_are_not_literals():
    analyzer, _ = traced(
        "MAIN. STOP RUN.",
        data="""
        01 WS-QUOTE PIC X VALUE QUOTE.
        01 WS-EMPTY PIC X VALUE ''.
        01 WS-STARS PIC X(3) VALUE ALL '*'.
        01 WS-HIGH PIC X VALUE HIGH-VALUE.
        01 WS-NONE PIC X.
        """,
    )
    assert analyzer._variable_values == {
        "WS-QUOTE": {"QUOTE"},
        "WS-EMPTY": {""},
        "WS-STARS": {"ALL '*"},
        "WS-HIGH": {"\xff"},
    }


def test_contained_programs_share_the_names_and_values_sort_by_character_code():
    call = dynamic_call("WS-ALL")
    program = program_of(move("WS-HIGH", "WS-ALL"), move("'Z'", "WS-ALL"), call)
    program.add_contained_program(parse("MAIN. STOP RUN.", data="01 WS-HIGH PIC X VALUE HIGH-VALUE."))
    analyzer = DynamicCallAnalyzer()
    analyzer.analyze(program)
    assert call.possible_values == ["Z", "\xff"]
    assert analyzer.get_all_tracked_variables() == ["WS-ALL", "WS-HIGH"]


@pytest.mark.parametrize(
    ("source", "definite", "value"),
    [
        ("'PROGA'", True, "PROGA"),
        ('  "B"  ', True, "B"),
        ("'-5'", True, "-5"),
        ("+.5", True, "+.5"),
        ("1.2.3", True, "1.2.3"),
        ("Spaces", True, " "),
        ("'", False, ""),
        ("WS-PGM", False, "WS-PGM"),
        ("PGM2", False, "PGM2"),
        ("ALL '*'", False, None),
        ("A + B", False, None),
        ("", False, None),
        (None, False, None),
    ],
)
def test_literal_tests(source, definite, value):
    assert DynamicCallAnalyzer._is_definite_literal(source) is definite
    assert DynamicCallAnalyzer()._extract_literal_value(source) == value


def test_names_are_matched_in_any_letter_case():
    program = parse(
        "MAIN.\n    MOVE 'progb' TO Ws-Pgm.\n    CALL ws-pgm.",
        data="01 WS-PGM PIC X(8) VALUE 'PROGA'.",
    )
    DynamicCallAnalyzer().analyze(program)
    assert program.find_statements("CALL")[0].possible_values == ["PROGA", "progb"]


def test_a_run_starts_afresh_and_leaves_what_it_did_not_trace():
    analyzer = DynamicCallAnalyzer()
    assert (analyzer.get_all_tracked_variables(), analyzer.get_variable_values("X")) == ([], [])
    untraced, traced_call = dynamic_call("WS-NOBODY"), dynamic_call("WS-PGM")
    untraced.set_possible_values(["KEPT"])
    program = program_of(move("'A'", "WS-PGM"), untraced, traced_call)
    analyzer.analyze(program)
    first = traced_call.possible_values
    analyzer.analyze(program)
    assert untraced.possible_values == ["KEPT"] and untraced.metadata == {}
    assert traced_call.possible_values == first == ["A"] and traced_call.possible_values is not first
    assert analyzer.get_all_tracked_variables() == ["WS-PGM"]

    analyzer.analyze(program_of())
    assert analyzer.get_all_tracked_variables() == [] and traced_call.possible_values == ["A"]


def test_a_subclass_receives_its_values_through_its_own_setter():
    class Recording(CallStatement):
        def set_possible_values(self, values):
            self.seen = values
            super().set_possible_values([*values, "EXTRA"])

    call = Recording(HERE)
    call.set_called_program("WS-PGM", is_dynamic=True)
    DynamicCallAnalyzer().analyze(program_of(move("'A'", "WS-PGM"), call))
    assert (call.seen, call.possible_values) == (["A"], ["A", "EXTRA"])


def test_an_object_of_the_wrong_kind_is_refused():
    with pytest.raises(TypeError):
        DynamicCallAnalyzer().analyze("PROGRAM")
    node = MoveStatement(HERE)
    node.targets = ["X"]
    node.source = "'A'"
    node.targets.append(5)
    with pytest.raises(TypeError):
        DynamicCallAnalyzer().analyze(program_of(node))


def test_each_call_has_a_list_of_its_own():
    program = parse("MAIN.\n    CALL WS-PGM.\n    CALL WS-PGM.", data="01 WS-PGM PIC X(8) VALUE 'PROGA'.")
    DynamicCallAnalyzer().analyze(program)
    first, second = program.find_statements("CALL")
    first.possible_values.append("CHANGED")
    assert second.possible_values == ["PROGA"]


def test_past_a_bound_the_calls_on_a_name_share_their_list():
    # 1,001 values for each of 1,001 CALLs: more than a million to copy.
    count = 1_001
    moves = [move(f"'P{i:04d}'", "WS-PGM") for i in range(count)]
    calls = [dynamic_call("WS-PGM") for _ in range(count)]
    with pytest.warns(RuntimeWarning, match="share one list"):
        DynamicCallAnalyzer().analyze(program_of(*moves, *calls))
    assert all(len(call.possible_values) == count for call in calls)
    assert calls[0].possible_values is not calls[1].possible_values
    assert calls[-1].possible_values is calls[-2].possible_values

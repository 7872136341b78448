"""Input written to break the parser or an analysis. Too deep a tree may raise RecursionError; nothing else may
escape, end the process or hang it, and Ctrl-C stops a long call."""

import gc
import json
import subprocess
import sys
import threading
from pathlib import Path

import pytest
from cobol import source
from fernwick import parse_cobol
from fernwick.models.statements import IfStatement
from fuzz import analyses, exercise
from trees import HERE, Node, program_of

DEEP = 100_000
RECURSION_LIMIT = 10_000  # Nested calls before RecursionError, as the library counts them.
LONG = 10_000_000

HOSTILE = {
    "nested IFs": source("IF A " * DEEP + "EXIT."),
    "nested parentheses": source("IF " + "(" * DEEP + "A = 1" + ")" * DEEP + " EXIT."),
    "parentheses in arithmetic": source("COMPUTE A = " + "(" * DEEP + "1" + ")" * DEEP + "."),
    "ORs": source("IF A = 1" + " OR B = 2" * DEEP + " EXIT."),
    "abbreviated ORs": source("IF A = 1" + " OR 2" * DEEP + " EXIT."),
    "nested PERFORMs": source("PERFORM 2 TIMES " * DEEP + "EXIT" + " END-PERFORM" * DEEP + "."),
    "a long literal": source("DISPLAY '" + "X" * LONG + "'."),
    "a long name": source("MOVE " + "A" * LONG + " TO B."),
    "a long list": source("DISPLAY" + " A" * (LONG // 2) + "."),
    "a long line of periods": source("EXIT" + " ." * (LONG // 2)),
    "a long condition in SQL": source("EXEC SQL DELETE FROM T WHERE" + " A = 1 OR" * (LONG // 100) + " B = 2 END-EXEC"),
    "NUL bytes": source("DISPLAY '\0'. MOVE A\0B TO C. \0IF X = \0 PERFORM P\0. P\0. EXIT.\0", data="01 A\0B PIC X\0."),
    "PERFORM ranges that each run to the last paragraph": source(
        "PERFORM P1 THRU P2000. STOP RUN.\n"
        + "".join(f"P{i}. PERFORM P{i + 1} THRU P2000.\n" for i in range(1, 2000))
        + "P2000. EXIT."
    ),
    "dynamic CALLs that can each reach every program": source(
        "".join(f"MOVE 'P{i}' TO PGM. CALL PGM.\n" for i in range(200)), data="01 PGM PIC X(8)."
    ),
    "lone surrogates": source(
        "DISPLAY '\ud800\udfff'. MOVE A\udc80 TO C. IF A\udc80 = 'X' PERFORM P\ud800.\nP\ud800. CALL '\udfff'.",
        data="01 A\udc80 PIC X.",
    ),
}


# What the fuzzer found, cut down. Most of these show only under `make sanitize`.
FOUND = {
    "a relation of two characters in a SEARCH condition": source(
        "SEARCH T WHEN K (I) <> 1 EXIT.", data="01 T. 05 E OCCURS 9 INDEXED BY I. 10 K PIC 9."
    ),
}


@pytest.fixture(scope="module")
def stages():
    return analyses()


def in_a_small_thread(run):
    """Calls `run` in a thread with 512 KiB of stack, and raises what it raised."""
    raised = []

    def guarded():
        try:
            run()
        except BaseException as error:
            raised.append(error)

    previous = threading.stack_size(512 * 1024)
    try:
        thread = threading.Thread(target=guarded)
        thread.start()
    finally:
        threading.stack_size(previous)
    thread.join()
    if raised:
        raise raised[0]


# The flow graph and the check of file order say where they meet a bound.
@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@pytest.mark.parametrize("name", HOSTILE)
def test_hostile_input(name, stages):
    result = exercise(HOSTILE[name], stages)
    assert result.ast.program_name and all(error.line_number for error in result.errors)


@pytest.mark.parametrize("name", FOUND)
def test_what_the_fuzzer_found(name, stages):
    assert not exercise(FOUND[name], stages).errors


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_hostile_input_in_a_thread_with_a_small_stack(stages):
    in_a_small_thread(lambda: [exercise(text, stages) for text in HOSTILE.values()])


@pytest.mark.parametrize("run", [lambda call: call(), in_a_small_thread], ids=["main thread", "small thread"])
def test_a_tree_deeper_than_the_parser_makes(run, stages):
    top = bottom = IfStatement(HERE)
    for _ in range(2 * RECURSION_LIMIT):
        bottom.add_then_statement(bottom := IfStatement(HERE))
    program = program_of(top)
    deep = []

    def analyse():
        for name, stage in stages.items():
            try:
                json.dumps([report.to_dict() for report in stage(program)])
            except RecursionError:
                deep.append(name)

    run(analyse)
    # The walks of the analyses keep their own stack; the tree's own `to_dict`, and the fingerprint of a
    # paragraph, which is as deep as its statements, are what give up.
    assert deep == ["RedundancyAnalyzer"]
    with pytest.raises(RecursionError):
        run(program.to_dict)


def test_the_limits_are_reported_where_they_are_met():
    result = parse_cobol(HOSTILE["nested IFs"])
    assert [(error.line_number, "too deeply" in error.message) for error in result.errors] == [(5, True)]
    assert len(parse_cobol(HOSTILE["a long literal"]).ast.get_all_statements()[0].operands[0]) == LONG + 2


# Each stage runs on a program large enough to outlast a timer that stands for Ctrl-C, and must stop well before
# it would end. Each runs on a small program first, so that what it loads on first use is not counted, and the
# collector is off, so that its passes over the tree, which no call can stop, are not counted either.
INTERRUPTED = '''if True:
    import gc, signal, sys, time
    sys.path[:0] = {paths!r}
    from cobol import source
    from fernwick import parse_cobol
    from fuzz import analyses

    paragraph = """P{{}}. MOVE A TO B. IF A = 1 OR B = 2 PERFORM Q ELSE CALL 'X' USING A END-IF.
        READ F AT END DISPLAY B END-READ. EXEC SQL SELECT C INTO :A FROM T WHERE C = :B END-EXEC."""

    def program(paragraphs):
        return source(
            "\\n".join(map(paragraph.format, range(paragraphs))) + "\\nQ. GO TO P0.",
            data="01 A PIC 9(5).\\n01 B PIC 9(5).",
            files="FD F.\\n01 R PIC X(80).",
            select="SELECT F ASSIGN TO IN1.",
        )

    def timed(stage, tree):
        start = time.perf_counter()
        try:
            stage(tree)
        except KeyboardInterrupt:
            return True, time.perf_counter() - start
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
        return False, time.perf_counter() - start

    gc.disable()
    text, small = program(10_000), program(2)
    large = parse_cobol(text).ast
    signal.signal(signal.SIGALRM, signal.default_int_handler)
    for stage in [lambda _: [parse_cobol(text).ast], *analyses().values()]:
        stage(parse_cobol(small).ast)
        signal.setitimer(signal.ITIMER_REAL, 0.001)
        stopped, before_stopping = timed(stage, large)
        ended, whole = timed(stage, large)
        if not stopped or ended or before_stopping > whole / 2:
            sys.exit(f"{{stopped=}} after {{before_stopping:.4f}} s of {{whole:.4f}} s")
'''


def test_ctrl_c_stops_a_long_call():
    script = INTERRUPTED.format(paths=[str(Path(__file__).parent)])
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600)
    assert (done.returncode, done.stderr) == (0, "")


# In a fresh interpreter, where nothing else holds texts with surrogates: a crash ends it.
SURROGATES = r"""if True:
    import gc

    from fernwick import parse_cobol

    TEXT = "IDENTIFICATION DIVISION.\nPROGRAM-ID. P{}\udc80.\nPROCEDURE DIVISION.\n    DISPLAY 'A\udc80'.\n"
    names = []

    class Source(str):
        def __del__(self):
            names.append(parse_cobol(TEXT.format("X")).ast.program_name)

    for i in range(300):
        assert parse_cobol(Source(TEXT.format(i))).ast.program_name == f"P{i}\udc80"
        # A tree is a cycle of parents and children, which the collector frees: then only the cache holds
        # the text, and the next parse lets it go.
        gc.collect()
    print(len(names), set(names) == {"PX\udc80"})
"""


def test_a_text_freed_while_the_texts_with_surrogates_are_put_aside_may_parse_again():
    done = subprocess.run([sys.executable, "-c", SURROGATES], capture_output=True, text=True, timeout=300)
    assert (done.returncode, done.stderr) == (0, "")
    count, same = done.stdout.split()
    assert int(count) > 250 and same == "True"


REENTERED = source(
    """MAIN-LINE. OPEN INPUT F. READ F AT END MOVE 'Y' TO A END-READ.
    IF A = 'Y' PERFORM DONE ELSE MOVE 'SUB' TO B CALL B USING A END-IF. GO TO DONE.
    DONE. CLOSE F. STOP RUN.""",
    data="01 A PIC X.\n01 B PIC X(8).",
    files="FD F.\n01 R PIC X(80).",
    select="SELECT F ASSIGN TO IN1.",
)


class Reentering:
    """Python code that runs inside a call of the library and calls it again: on the program it is inside,
    and on a program of its own, with every analysis. Armed for a few rounds."""

    def __init__(self, program, stages, rounds=3):
        self.program, self.stages, self.rounds, self.runs = program, stages, rounds, 0

    def __call__(self, *_):
        if self.rounds == 0:
            return
        self.rounds -= 1
        self.runs += 1
        # Where a walk that is under way has passed already.
        self.program.get_division("IDENTIFICATION").add_child(Node("Added"))
        self.program.find_all_by_type("Statement")
        self.program.get_all_statements()
        self.program.to_json()
        exercise(REENTERED, self.stages)


class Watcher(Node):
    """A node that calls back into the library while a walk passes it: from an override, or from the
    `__del__` of what it drops."""

    armed = None
    dropping = False

    def _matches_type(self, node_type):
        if self.dropping:
            self.metadata.clear()
        elif self.armed:
            self.armed()
        return super()._matches_type(node_type)


class Dying:
    def __init__(self, then):
        self.then = then

    def __del__(self):
        self.then()


def outcomes(program, stages):
    """What every walk over the program gives: its statements, its map, and every report."""
    reports = [json.dumps([report.to_dict() for report in stage(program)]) for stage in stages.values()]
    statements = [id(node) for node in program.find_all_by_type("Statement")]
    return statements, program.to_json(), reports


@pytest.mark.parametrize("way", ["override", "__del__", "garbage collection"])
def test_a_caller_may_call_again_during_a_walk(way, stages):
    program = parse_cobol(REENTERED).ast
    watcher = Watcher()
    program.procedure_division.paragraphs[0].add_child(watcher)
    expected = outcomes(program, stages)
    program._invalidate_type_cache()
    reentering = Reentering(program, stages)
    if way == "override":
        watcher.armed = reentering
    elif way == "__del__":
        watcher.dropping = True
        watcher.set_metadata("dying", Dying(reentering))
    else:
        gc.callbacks.append(reentering)
        thresholds = gc.get_threshold()
        gc.set_threshold(1)
    try:
        got = outcomes(program, stages)
        # What is added while the type query runs is found by the next one.
        reentering.rounds = 1
        watcher.set_metadata("dying", Dying(reentering))
        program.find_all_by_type("Added")
    finally:
        if way == "garbage collection":
            gc.callbacks.remove(reentering)
            gc.set_threshold(*thresholds)
    assert reentering.runs > 1 and got == expected
    assert len(program.find_all_by_type("Added")) == reentering.runs

"""Feed mutated programs through the parser, every analysis, both flowcharts and `to_dict`.

usage: fuzz.py [--guided] [--runs N] [--seed N] [--timeout SECONDS] [FOLDER...]

The seeds are the example programs and the few below; the programs in each FOLDER join them. Each input is a
seed changed in its bytes, characters, words or lines, cut short or spliced with another. An input fails when
the process crashes, when it runs longer than the timeout, or when any exception but `RecursionError`
escapes; it is then kept in build/fuzz/. `--guided` lets libFuzzer (through Atheris) choose the inputs by
the coverage of an instrumented build.
"""

import argparse
import contextlib
import faulthandler
import json
import random
import re
import signal
import sys
import traceback
from pathlib import Path

from cobol import source

ROOT = Path(__file__).resolve().parent.parent
OUTPUT = ROOT / "build" / "fuzz"
SUFFIXES = {".cbl", ".cob", ".cobol", ".cpy"}

SNIPPETS = [
    source(
        """
        MAIN-LOGIC SECTION.
        START-UP.
            OPEN INPUT IN-FILE OUTPUT OUT-FILE
            PERFORM READ-ONE THRU READ-EXIT UNTIL EOF = 'Y' OR COUNTER > 10
            EVALUATE TRUE ALSO COUNTER
              WHEN EOF = 'Y' ALSO ANY PERFORM WRAP-UP
              WHEN OTHER CONTINUE
            END-EVALUATE
            GO TO READ-ONE WRAP-UP DEPENDING ON COUNTER.
        READ-ONE.
            READ IN-FILE INTO WS-REC AT END MOVE 'Y' TO EOF
              NOT AT END ADD 1 TO COUNTER ON SIZE ERROR DISPLAY 'BIG' END-ADD
            END-READ
            IF COUNTER NOT LESS THAN 3 AND (WS-A = 1 OR 2) OR NOT WS-B
              WRITE OUT-REC FROM WS-REC INVALID KEY CONTINUE END-WRITE
            ELSE
              SEARCH ALL TAB-ENTRY AT END NEXT SENTENCE WHEN TAB-KEY (IDX) = WS-A SET IDX UP BY 1
            END-IF.
        READ-EXIT.
            EXIT.
        WRAP-UP.
            ALTER READ-ONE TO PROCEED TO WRAP-UP
            CLOSE IN-FILE OUT-FILE
            STOP RUN.
        """,
        data="""
        01 EOF PIC X VALUE 'N'.
        01 COUNTER PIC 9(4) COMP VALUE ZERO.
        01 WS-REC. 05 WS-A PIC 9. 05 WS-B PIC X. 88 WS-FLAG VALUE 'Y' 'Z'.
        01 TAB. 05 TAB-ENTRY OCCURS 10 ASCENDING KEY TAB-KEY INDEXED BY IDX. 10 TAB-KEY PIC 9.
        66 WS-ALIAS RENAMES WS-A THRU WS-B.
        """,
        files="FD IN-FILE. 01 IN-REC PIC X(80). FD OUT-FILE. 01 OUT-REC PIC X(80).",
        select="SELECT IN-FILE ASSIGN TO INPUT1.\nSELECT OUT-FILE ASSIGN TO OUTPUT1 ORGANIZATION INDEXED "
        "ACCESS DYNAMIC RECORD KEY OUT-REC FILE STATUS COUNTER.",
    ),
    source(
        """
        EXEC SQL DECLARE C1 CURSOR WITH HOLD FOR SELECT A, B FROM S.T1 X JOIN S.T2 Y ON X.K = Y.K
          WHERE A = :WS-A AND B IN (SELECT B FROM T3) ORDER BY 1 FOR UPDATE OF B END-EXEC.
        EXEC SQL OPEN C1 END-EXEC.
        EXEC SQL FETCH C1 INTO :WS-A :WS-IND, :WS-B END-EXEC.
        EXEC SQL UPDATE S.T1 SET B = :WS-B WHERE CURRENT OF C1 END-EXEC.
        EXEC SQL INSERT INTO T4 (A) VALUES (:WS-REC.WS-A) END-EXEC.
        EXEC CICS READ FILE('ACCTS') INTO(WS-REC) RIDFLD(WS-A) RESP(WS-RESP) END-EXEC.
        EXEC CICS LINK PROGRAM(WS-PROG) COMMAREA(WS-REC) END-EXEC.
        EXEC DLI GU USING PCB(1) SEGMENT(ROOT) INTO(WS-REC) WHERE(KEY = WS-A) END-EXEC.
        CALL WS-PROG USING BY REFERENCE WS-A BY CONTENT WS-B BY VALUE WS-RESP RETURNING WS-RESP
          ON EXCEPTION DISPLAY 'NO' END-CALL.
        MOVE 'SUBPROG' TO WS-PROG. CALL WS-PROG. CANCEL WS-PROG.
        STRING WS-A DELIMITED BY SIZE ' ' DELIMITED BY SIZE INTO WS-LINE WITH POINTER WS-RESP.
        UNSTRING WS-LINE DELIMITED BY ALL ' ' OR ',' INTO WS-A COUNT IN WS-RESP WS-B TALLYING IN WS-RESP.
        INSPECT WS-LINE TALLYING WS-RESP FOR ALL 'A' BEFORE INITIAL 'B' REPLACING LEADING '0' BY ' '.
        COMPUTE WS-RESP ROUNDED = (WS-A + 2) ** 3 / FUNCTION LENGTH(WS-LINE) - -1.
        INITIALIZE WS-REC REPLACING NUMERIC DATA BY ZERO.
        ENTRY 'ALT' USING WS-A.
        GOBACK.
        """,
        data="""
        EXEC SQL INCLUDE SQLCA END-EXEC.
        EXEC SQL DECLARE T4 TABLE (A INTEGER NOT NULL, B CHAR(3)) END-EXEC.
        01 WS-REC. 05 WS-A PIC S9(4) COMP-3. 05 WS-B PIC X(3). 05 WS-IND PIC S9(4) COMP.
        01 WS-RESP PIC S9(8) BINARY.
        01 WS-PROG PIC X(8) VALUE 'FIRST'.
        01 WS-LINE PIC X(80).
        """,
    ),
    "".join(
        f"{number:04}00{line:<66}SEQ{number:05}\n"
        for number, line in enumerate(
            [
                " IDENTIFICATION DIVISION.",
                " PROGRAM-ID. OUTER.",
                " DATA DIVISION.",
                " WORKING-STORAGE SECTION.",
                " COPY BOOK1 REPLACING ==:PFX:== BY ==WS==.",
                " 01  WS-TEXT PIC X(40) VALUE 'A LITERAL THAT GOES ON",
                "-    'AND ON'.",
                " PROCEDURE DIVISION.",
                "*    A COMMENT LINE",
                "D    DISPLAY 'DEBUG'.",
                "     REPLACE ==OLD== BY ==NEW==.",
                "     DISPLAY WS-TEXT UPON CONSOLE. EXEC SQL",
                "       SELECT 1 INTO :WS-TEXT FROM SYSIBM.SYSDUMMY1",
                "     END-EXEC.",
                "     CALL 'INNER'.",
                " IDENTIFICATION DIVISION.",
                " PROGRAM-ID. INNER.",
                " PROCEDURE DIVISION.",
                "     EXIT PROGRAM.",
                " END PROGRAM INNER.",
                " END PROGRAM OUTER.",
            ],
            1,
        )
    ),
]

# Words and marks that change how a program reads when they appear in the wrong place.
WORDS = """IF ELSE END-IF EVALUATE WHEN OTHER END-EVALUATE PERFORM THRU THROUGH UNTIL VARYING TIMES END-PERFORM GO TO
DEPENDING ON SECTION DIVISION PROCEDURE DATA WORKING-STORAGE LINKAGE FILE FD SD 01 05 66 77 88 PIC OCCURS
REDEFINES RENAMES VALUE EXEC SQL CICS DLI END-EXEC COPY REPLACE REPLACING == BY OF IN NOT AND OR READ WRITE
OPEN CLOSE INPUT OUTPUT I-O EXTEND CALL USING RETURNING ENTRY ALTER STOP RUN GOBACK EXIT PROGRAM END
PROGRAM-ID SEARCH ALL SET UP DOWN AT END NOT INVALID KEY SIZE ERROR MOVE CORRESPONDING COMPUTE = ( ) . , : ;
' " * ** *> >> FUNCTION LENGTH ADDRESS NULL ZERO SPACES HIGH-VALUES ALSO ANY DECLARATIVES END-DECLARATIVES
USE SELECT ASSIGN CURSOR FETCH INTO :X INCLUDE SQLCA WHERE CURRENT < > <> <= >= + - / THEN IS GREATER LESS
EQUAL THAN
""".split()  # noqa: SIM905
CHARACTERS = ["\0", "\ud800", "\udfff", "\t", "\r", "\f", "\x0b", "\x1a", "\x85", "\u2028", "\xe9", "\U0001f600"]
TOKEN = re.compile(r"\s+|[^\s.,;()'\"]+|.", re.S)


def seeds(folders):
    """The texts to start from: our own programs, then those in the folders, in a fixed order."""
    texts = [*SNIPPETS, *(path.read_text() for path in sorted((ROOT / "examples").glob("*.cbl")))]
    for folder in map(Path, folders):
        files = [folder] if folder.is_file() else sorted(f for f in folder.rglob("*") if f.suffix.lower() in SUFFIXES)
        texts += [file.read_bytes().decode("latin-1") for file in files]
    return texts


def mutate_bytes(text, rng, _):
    data = bytearray(text.encode("utf-8", "surrogatepass"))
    for _ in range(rng.randint(1, 8)):
        at = rng.randrange(len(data) + 1)
        choice = rng.randrange(4)
        if choice == 0 and at < len(data):
            data[at] ^= 1 << rng.randrange(8)
        elif choice == 1:
            data[at:at] = bytes(rng.choice([0, 0xFF, 0xC0, 0xED, 0x0A, 0x27, 0x2E, rng.randrange(256)]) for _ in "ab")
        elif choice == 2:
            del data[at : at + rng.randint(1, 16)]
        else:
            data[at:at] = data[at : at + rng.randint(1, 64)]
    return data.decode("utf-8", "surrogateescape")


def mutate_characters(text, rng, _):
    for _ in range(rng.randint(1, 4)):
        at = rng.randrange(len(text) + 1)
        text = text[:at] + rng.choice(CHARACTERS) * rng.choice([1, 1, 2, 100]) + text[at:]
    return text


def mutate_tokens(text, rng, others):
    tokens = TOKEN.findall(text)
    words = [t for t in TOKEN.findall(rng.choice(others)) if not t.isspace()]
    for _ in range(rng.randint(1, 6)):
        at = rng.randrange(len(tokens) + 1)
        choice = rng.randrange(5)
        if choice == 0:
            del tokens[at : at + rng.randint(1, 3)]
        elif choice == 1:
            tokens[at:at] = [rng.choice(WORDS), " "]
        elif choice == 2:
            tokens[at:at] = [rng.choice(words), " "]
        elif choice == 3:
            tokens[at:at] = tokens[at : at + rng.randint(1, 12)] * rng.randint(2, 50)
        elif tokens:
            other = rng.randrange(len(tokens))
            at = min(at, len(tokens) - 1)
            tokens[at], tokens[other] = tokens[other], tokens[at]
    return "".join(tokens)


def mutate_lines(text, rng, others):
    lines = text.split("\n")
    elsewhere = rng.choice(others).split("\n")
    for _ in range(rng.randint(1, 4)):
        at = rng.randrange(len(lines) + 1)
        choice = rng.randrange(5)
        if choice == 0:
            del lines[at : at + rng.randint(1, 5)]
        elif choice == 1:
            lines[at:at] = lines[at : at + rng.randint(1, 5)] * rng.randint(2, 20)
        elif choice == 2:
            lines.insert(at, rng.choice(elsewhere))
        elif choice == 3 and at < len(lines):
            line = lines[at].ljust(7)
            lines[at] = line[:6] + rng.choice("*-/D $ ") + line[7:]
        elif at < len(lines):
            lines[at] = " " * rng.randint(0, 80) + lines[at].lstrip()
    return "\n".join(lines)


def truncate(text, rng, others):
    at = rng.randrange(len(text) + 1)
    return text[:at] if rng.randrange(3) else text[:at] + rng.choice(others)[at:]


MUTATIONS = [mutate_bytes, mutate_characters, mutate_tokens, mutate_tokens, mutate_lines, truncate]


def mutate(text, rng, others):
    for _ in range(rng.choice([1, 1, 2, 3])):
        text = rng.choice(MUTATIONS)(text, rng, others)
    return text


def analyses():
    """Each analysis by name, as a function of a program tree that gives the reports to serialise."""
    from fernwick.analysis import (
        AccessGridGenerator,
        ConstraintExtractor,
        DynamicCallAnalyzer,
        EdgeCensusAnalyzer,
        FileAudit,
        FileOrderAnalyzer,
        HostVariableResolver,
        ProgramFlowAnalyzer,
        RedundancyAnalyzer,
    )
    from fernwick.generators.data.program_layout import ProgramLayoutIndex
    from fernwick.generators.flowchart import DotFlowchartGenerator, MermaidFlowchartGenerator

    def census(program):
        index = ProgramLayoutIndex(program)
        found = EdgeCensusAnalyzer().analyze(program, index)
        return [found, ConstraintExtractor().extract(program, index, found)]

    def flow(program):
        report = ProgramFlowAnalyzer().analyze(program)
        for generator in (MermaidFlowchartGenerator(), DotFlowchartGenerator()):
            generator.generate(report)
        return [report]

    def dynamic_calls(program):
        analyzer = DynamicCallAnalyzer()
        analyzer.analyze(program)
        analyzer.get_all_tracked_variables()
        return []

    stages = {"census and constraints": census, "flow and flowcharts": flow, "dynamic calls": dynamic_calls}
    stages["host variables"] = lambda program: [HostVariableResolver().resolve(program)]
    for kind in (AccessGridGenerator, FileAudit, FileOrderAnalyzer, RedundancyAnalyzer):
        stages[kind.__name__] = lambda program, kind=kind: [kind().analyze(program)]
    return stages


def exercise(text, stages=None):
    """Parse a text and run everything on each of its programs, which may raise RecursionError and nothing
    else. Half of the trees are frozen, as a parse freezes a large one; what the stages give then shares
    nothing with the tree but its nodes. The result of the parse, or None where it was too deep."""
    from fernwick import parse_cobol
    from fernwick.models.node_core import _freeze_tree, _tree_census

    stages = stages or analyses()
    try:
        result = parse_cobol(text)
    except RecursionError:
        return None
    [str(problem) for problem in [*result.errors, *result.warnings]]
    for number, program in enumerate(result.programs):
        if (len(text) + number) % 2:
            _freeze_tree(program)
        reports = []
        for stage in [lambda program: [program], *stages.values()]:
            with contextlib.suppress(RecursionError):
                made = stage(program)
                json.dumps([report.to_dict() for report in made])
                reports += made
        census = _tree_census(program)
        assert not census["frozen"] or census["shared"] == 0, census
    return result


class Hang(Exception):
    pass


def on_alarm(*_):
    raise Hang("the input ran past the timeout")


def plain(texts, args):
    """Mutants of the seeds, and mutants of mutants, chosen by a seeded generator alone."""
    stages = analyses()
    rng = random.Random(args.seed)
    current = OUTPUT / f"current-{args.seed}.cbl"
    signal.signal(signal.SIGALRM, on_alarm)
    recent = []
    for run in range(args.runs):
        base = rng.choice(recent) if recent and rng.randrange(3) == 0 else rng.choice(texts)
        text = mutate(base, rng, texts)
        if len(text) < 200_000:
            recent = [*recent[-63:], text]
        current.write_text(text, errors="surrogatepass")
        # A loop that never looks for signals is caught by the watchdog, which ends the process.
        faulthandler.dump_traceback_later(args.timeout * 3, exit=True)
        signal.setitimer(signal.ITIMER_REAL, args.timeout)
        try:
            exercise(text, stages)
        except Exception:
            kept = OUTPUT / f"failure-{args.seed}-{run}.cbl"
            current.replace(kept)
            traceback.print_exc()
            print(f"run {run} failed; its input is in {kept}", file=sys.stderr)
            return 1
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
            faulthandler.cancel_dump_traceback_later()
        if run % 10_000 == 0:
            print(f"{run} runs", flush=True)
    current.unlink()
    print(f"{args.runs} runs, no failure")
    return 0


def guided(texts, args):
    import atheris

    stages = analyses()
    rng = random.Random(args.seed)
    corpus = OUTPUT / "corpus"
    corpus.mkdir(exist_ok=True)
    for number, text in enumerate(texts):
        (corpus / f"seed-{number}").write_bytes(text.encode("utf-8", "surrogateescape"))

    def one_input(data):
        exercise(data.decode("utf-8", "surrogateescape"), stages)

    def custom_mutator(data, max_size, seed):
        if seed % 2:
            return atheris.Mutate(data, max_size)
        rng.seed(seed)
        text = mutate(data.decode("utf-8", "surrogateescape"), rng, texts)
        return text.encode("utf-8", "surrogateescape")[:max_size]

    options = [f"-runs={args.runs}", f"-seed={args.seed}", f"-timeout={args.timeout}", "-max_len=262144"]
    options += [f"-artifact_prefix={OUTPUT}/", str(corpus)]
    atheris.Setup([sys.argv[0], *options], one_input, custom_mutator=custom_mutator)
    atheris.Fuzz()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--guided", action="store_true", help="let coverage choose the inputs (needs Atheris)")
    parser.add_argument("--runs", type=int, default=10_000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--timeout", type=int, default=20, help="seconds that one input may take")
    parser.add_argument("folders", nargs="*", help="more programs to start from")
    args = parser.parse_args()
    OUTPUT.mkdir(parents=True, exist_ok=True)
    texts = seeds(args.folders)
    return guided(texts, args) if args.guided else plain(texts, args)


if __name__ == "__main__":
    sys.exit(main())

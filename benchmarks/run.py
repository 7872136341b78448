"""How fast Fernwick parses and analyses COBOL, beside a yardstick measured in the same run.

    python benchmarks/run.py [FOLDER]      lines per second for each stage over a folder of programs
    python benchmarks/run.py --growth      the cost of ten times the paragraphs, statements, data items ...,
                                           and of a program ten times as long, up to a million lines
    python benchmarks/run.py --memory      peak memory of a long program, and memory over repeated runs

The yardstick is `ast.parse` over the interpreter's own top-level library files, in lines per second.
Everything runs in one thread with the garbage collector on; a stage's time includes freeing what it made.
Times are processor time, so that other work on the machine counts as little as it can. Without a folder
the programs are generated.
"""

import argparse
import ast
import ctypes
import gc
import itertools
import resource
import subprocess
import sys
import sysconfig
import time
import warnings
from functools import partial
from pathlib import Path
from typing import ClassVar

from fernwick import parse_cobol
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

PROGRAM_SUFFIXES = {".cbl", ".cob", ".cobol"}
GROWTH_SIZES = (2_000, 20_000)
GROWTH_LIMIT = 20.0
# A long program of ordinary code, in lines, and how much longer than linear its stages may take at ten times
# the length.
LONG_SIZES = (100_000, 1_000_000)
LONG_LIMIT = 12.0
PEAK_LIMIT = 1.5 * 2**30


# ---------------------------------------------------------------------------------------------------------
# Stages. Each takes a map of what the stages before it made and returns its own result, which the caller
# drops inside the timing, so that freeing it is counted.


def analyses():
    """(name, call) for each stage after parsing, in the order a caller would run them."""
    stages = [
        ("layout index", lambda d: ProgramLayoutIndex(d["ast"])),
        ("edge census", lambda d: EdgeCensusAnalyzer().analyze(d["ast"], d["layout index"])),
        ("constraints", lambda d: ConstraintExtractor().extract(d["ast"], d["layout index"], d["edge census"])),
        ("host variables", lambda d: HostVariableResolver().resolve(d["ast"])),
        ("access grid", lambda d: AccessGridGenerator().analyze(d["ast"])),
        ("file audit", lambda d: FileAudit().analyze(d["ast"])),
        ("file order", lambda d: FileOrderAnalyzer().analyze(d["ast"])),
        ("dynamic calls", lambda d: DynamicCallAnalyzer().analyze(d["ast"])),
        ("program flow", lambda d: ProgramFlowAnalyzer().analyze(d["ast"])),
        ("mermaid flowchart", lambda d: MermaidFlowchartGenerator().generate(d["program flow"])),
        ("dot flowchart", lambda d: DotFlowchartGenerator().generate(d["program flow"])),
        ("redundancy", lambda d: RedundancyAnalyzer().analyze(d["ast"])),
    ]
    return stages


def run_all(text):
    """Parse and run every stage on one program, keeping each result until the end."""
    done = {"ast": parse_cobol(text).ast}
    for name, stage in analyses():
        done[name] = stage(done)
    return done


def prepare(texts):
    """The inputs of every stage, for each program: everything `run_all` makes."""
    return [run_all(text) for text in texts]


def checked(text):
    """A generated program, which must parse without errors: otherwise it would measure error recovery."""
    if errors := parse_cobol(text).errors:
        sys.exit(f"a generated program does not parse: {errors[0]}")
    return text


def time_parse(texts):
    start = time.process_time()
    for text in texts:
        result = parse_cobol(text)
        del result
    return time.process_time() - start


def time_stage(stage, inputs):
    start = time.process_time()
    for done in inputs:
        result = stage(done)
        del result
    return time.process_time() - start


def time_together(texts):
    start = time.process_time()
    for text in texts:
        done = run_all(text)
        del done
    return time.process_time() - start


EVICTION = bytearray(64 * 2**20)  # Twice the last-level cache of a large server.


def cold(calls, repeat):
    """The least time of each call over several rounds, each call made after writing over the caches.

    A small program fits in the caches and a large one does not; starting each call with empty caches
    compares the work, not whether the data fit. Taking the calls in turn lets each meet the same load
    from the rest of the machine."""
    times = [[] for _ in calls]
    for _ in range(repeat):
        for call, spent in zip(calls, times, strict=True):
            EVICTION[::64] = bytes(len(EVICTION) // 64)
            start = time.process_time()
            call()
            spent.append(time.process_time() - start)
    return [min(spent) for spent in times]


def best(measure, repeat, least=0.05):
    """The least of several timings, each of enough calls to last `least` seconds, per call.

    On a busy machine the other work only adds time, so the least is the truest."""
    calls, spent = 1, measure()
    while spent < least:
        calls *= 2
        spent = sum(measure() for _ in range(calls))
    return min([spent / calls] + [sum(measure() for _ in range(calls)) / calls for _ in range(repeat - 1)])


# ---------------------------------------------------------------------------------------------------------
# The yardstick


def library_sources():
    folder = Path(sysconfig.get_paths()["stdlib"])
    texts = []
    for path in sorted(folder.glob("*.py")):
        try:
            texts.append(path.read_text(encoding="utf-8"))
        except (OSError, UnicodeDecodeError):
            continue
    return texts


def time_yardstick(texts):
    start = time.process_time()
    for text in texts:
        tree = ast.parse(text)
        del tree
    return time.process_time() - start


def line_count(texts):
    return sum(text.count("\n") + (not text.endswith("\n")) for text in texts if text)


# ---------------------------------------------------------------------------------------------------------
# Generated programs


def area_a(text):
    return "       " + text


def area_b(text):
    return "           " + text


def program(name, data=(), procedure=()):
    """A fixed-format program around the given lines, with a file to read and one to write."""
    lines = [area_a("IDENTIFICATION DIVISION."), area_a(f"PROGRAM-ID. {name}."), area_a("ENVIRONMENT DIVISION.")]
    lines += [area_a("INPUT-OUTPUT SECTION."), area_a("FILE-CONTROL.")]
    lines += [area_b("SELECT IN-FILE ASSIGN TO INFILE."), area_b("SELECT OUT-FILE ASSIGN TO OUTFILE.")]
    lines += [area_a("DATA DIVISION."), area_a("FILE SECTION.")]
    lines += [area_a("FD  IN-FILE."), area_a("01  IN-REC         PIC X(80).")]
    lines += [area_a("FD  OUT-FILE."), area_a("01  OUT-REC        PIC X(80).")]
    lines += [area_a("WORKING-STORAGE SECTION.")]
    lines += [area_a("01  WS-COUNT       PIC 9(8) COMP VALUE 0."), area_a("01  WS-FLAG        PIC X VALUE 'N'.")]
    lines += [area_a("01  WS-TOTAL       PIC 9(8)."), *data]
    lines += [area_a("PROCEDURE DIVISION."), *procedure]
    return "\n".join(lines) + "\n"


def paragraph_body(i, paragraphs):
    """A few statements of the usual kinds. An even paragraph PERFORMs an odd one, which PERFORMs none."""
    body = [area_b("ADD 1 TO WS-COUNT"), area_b("IF WS-COUNT > 100"), area_b("    MOVE 'Y' TO WS-FLAG")]
    if i % 2 == 0:
        body += [area_b("ELSE"), area_b(f"    PERFORM P{(i * 7919) % paragraphs | 1:06d}")]
    body.append(area_b("END-IF"))
    if i % 10 == 1:
        body += [area_b("READ IN-FILE AT END MOVE 'Y' TO WS-FLAG END-READ"), area_b("WRITE OUT-REC FROM IN-REC")]
    return [*body, area_b("MOVE WS-COUNT TO WS-TOTAL.")]


def paragraphs(n):
    """The PROCEDURE DIVISION of n paragraphs; every 50th one runs the 20 after it as a PERFORM ... THRU."""
    procedure = [area_a("MAIN-LINE."), area_b("OPEN INPUT IN-FILE OUTPUT OUT-FILE")]
    procedure += [area_b(f"PERFORM P000001 THRU P{n:06d}"), area_b("CLOSE IN-FILE OUT-FILE"), area_b("STOP RUN.")]
    for i in range(1, n + 1):
        procedure.append(area_a(f"P{i:06d}."))
        if i % 50 == 0 and i + 20 <= n:
            procedure.append(area_b(f"PERFORM P{i + 1:06d} THRU P{i + 20:06d}"))
        procedure += paragraph_body(i, n)
    return procedure


def with_paragraphs(n):
    return program("PARAS", procedure=paragraphs(n))


def with_long_ranges(n):
    """n paragraphs; every 50th one runs the rest of the program as a PERFORM ... THRU the last."""
    procedure = [area_a("MAIN-LINE."), area_b(f"PERFORM P000001 THRU P{n:06d}"), area_b("STOP RUN.")]
    for i in range(1, n + 1):
        procedure.append(area_a(f"P{i:06d}."))
        if i % 50 == 0 and i < n:
            procedure.append(area_b(f"PERFORM P{i + 1:06d} THRU P{n:06d}"))
        procedure.append(area_b("ADD 1 TO WS-COUNT."))
    return program("RANGES", procedure=procedure)


def with_thru_chain(n):
    """n paragraphs, each of which PERFORMs the rest of the program THRU the last."""
    procedure = [area_a("MAIN-LINE."), area_b(f"PERFORM P000001 THRU P{n:06d}"), area_b("STOP RUN.")]
    for i in range(1, n + 1):
        procedure.append(area_a(f"P{i:06d}."))
        if i < n:
            procedure.append(area_b(f"PERFORM P{i + 1:06d} THRU P{n:06d}"))
        procedure.append(area_b("ADD 1 TO WS-COUNT."))
    return program("CHAIN", procedure=procedure)


def with_dynamic_calls(n):
    """n CALLs on one data name, each after a MOVE of another program's name into it, so that each can
    reach every one of the n programs."""
    procedure = [area_a("MAIN-LINE.")]
    for i in range(n):
        procedure += [area_b(f"MOVE 'P{i:06d}' TO WS-PROG"), area_b("CALL WS-PROG")]
    data = [area_a("01  WS-PROG        PIC X(8).")]
    return program("DYNAMIC", data, [*procedure, area_b("GOBACK.")])


def with_statements(n):
    """One paragraph of n statements."""
    data = [area_a("01  WS-NAME        PIC X(20).")]
    kinds = [
        "READ IN-FILE AT END MOVE 'Y' TO WS-FLAG END-READ",
        "ADD 1 TO WS-COUNT",
        "MOVE WS-COUNT TO WS-TOTAL",
        "IF WS-FLAG = 'Y' MOVE 'N' TO WS-FLAG END-IF",
        "COMPUTE WS-TOTAL = WS-COUNT * 2 + 1",
        "DISPLAY 'COUNT ' WS-COUNT",
        "PERFORM DONE",
        "MOVE 'ABC' TO WS-NAME",
        "SUBTRACT 1 FROM WS-TOTAL",
    ]
    procedure = [area_a("MAIN-LINE."), area_b("OPEN INPUT IN-FILE")]
    procedure += [area_b(kinds[i % len(kinds)]) for i in range(n)]
    procedure += [area_b("CLOSE IN-FILE"), area_b("STOP RUN."), area_a("DONE."), area_b("EXIT.")]
    return program("STMTS", data, procedure)


def data_items(n):
    """n data items in groups of ten, some of them redefined, repeated or given conditions."""
    data = []
    for group in range(n // 10):
        data.append(area_a(f"01  G{group:06d}."))
        for j in range(9):
            name = f"D{group:06d}-{j}"
            if j == 3:
                data.append(area_b(f"05  {name} PIC X(4) OCCURS 5 TIMES."))
            elif j == 5:
                data.append(area_b(f"05  {name} REDEFINES D{group:06d}-4 PIC X(2)."))
            elif j == 7:
                data.append(area_b(f"05  {name} PIC X VALUE 'N'."))
                data.append(area_b(f"    88  {name}-ON VALUE 'Y'."))
            else:
                data.append(area_b(f"05  {name} PIC 9(4) VALUE {j}."))
    return data


def with_data_items(n):
    data = data_items(n)
    procedure = [area_a("MAIN-LINE.")]
    for group in range(0, n // 10, 10):
        procedure.append(area_b(f"MOVE D{group:06d}-0 TO D{group:06d}-1"))
    procedure.append(area_b("STOP RUN."))
    return program("ITEMS", data, procedure)


def sql_sites(n):
    """The data and the statements of about n EXEC SQL sites over a table for each hundred, with host
    variables and cursors."""
    tables = [f"TAB{t:03d}" for t in range(n // 100 + 1)]
    data = [area_a("01  HV-ID          PIC S9(9) COMP."), area_a("01  HV-NAME        PIC X(30).")]
    data += [area_a("01  HV-AMOUNT      PIC S9(7)V99 COMP-3.")]
    for table in tables:
        data += [
            area_b(f"EXEC SQL DECLARE {table} TABLE"),
            area_b("  (ID INTEGER NOT NULL, NAME CHAR(30), AMOUNT DECIMAL(9,2))"),
            area_b("END-EXEC."),
        ]
    procedure = []
    for i in range(n):
        table = tables[i % len(tables)]
        kind = i % 5
        if kind == 0:
            procedure += [
                area_b("EXEC SQL SELECT NAME, AMOUNT INTO :HV-NAME, :HV-AMOUNT"),
                area_b(f"  FROM {table} WHERE ID = :HV-ID END-EXEC"),
            ]
        elif kind == 1:
            procedure += [
                area_b(f"EXEC SQL UPDATE {table} SET AMOUNT = :HV-AMOUNT"),
                area_b("  WHERE ID = :HV-ID END-EXEC"),
            ]
        elif kind == 2:
            procedure += [
                area_b(f"EXEC SQL INSERT INTO {table} (ID, NAME)"),
                area_b("  VALUES (:HV-ID, :HV-NAME) END-EXEC"),
            ]
        elif kind == 3:
            procedure.append(area_b(f"EXEC SQL DELETE FROM {table} WHERE ID = :HV-ID END-EXEC"))
        else:
            procedure += [
                area_b(f"EXEC SQL DECLARE C{i:06d} CURSOR FOR"),
                area_b(f"  SELECT NAME FROM {table} END-EXEC"),
                area_b(f"EXEC SQL FETCH C{i:06d} INTO :HV-NAME END-EXEC"),
            ]
    return data, procedure


def with_sql(n):
    data, statements = sql_sites(n)
    return program("SQLS", data, [area_a("MAIN-LINE."), *statements, area_b("STOP RUN.")])


def calls(n):
    """The data and the statements of n CALLs, static and dynamic, with arguments that are written and
    read around them."""
    data = [area_a("01  WS-PROG        PIC X(8) VALUE 'SUBPROG'.")]
    data += [area_a(f"01  ARG-{a}          PIC X(10).") for a in range(10)]
    procedure = []
    for i in range(n):
        first, second = f"ARG-{i % 10}", f"ARG-{(i + 3) % 10}"
        if i % 2:
            procedure.append(area_b(f"CALL 'SUB{i % 50:03d}' USING {first} BY CONTENT {second}"))
        else:
            procedure.append(area_b(f"CALL WS-PROG USING BY REFERENCE {first} {second}"))
        procedure.append(area_b(f"MOVE {second} TO {first}"))
    return data, procedure


def with_calls(n):
    data, statements = calls(n)
    return program("CALLS", data, [area_a("MAIN-LINE."), *statements, area_b("GOBACK.")])


def mixed(n):
    """Something of every kind: n data items, n/10 paragraphs, n/10 SQL sites and n/10 CALLs."""
    sql_data, sql_statements = sql_sites(n // 10)
    call_data, call_statements = calls(n // 10)
    procedure = [*paragraphs(n // 10), area_a("SQL-WORK."), *sql_statements, area_a("CALL-WORK.")]
    return program("MIXED", [*data_items(n), *sql_data, *call_data], [*procedure, *call_statements, area_b("EXIT.")])


GROWTH = {
    "paragraphs": with_paragraphs,
    "THRU ranges": with_long_ranges,
    "THRU chain": with_thru_chain,
    "statements": with_statements,
    "data items": with_data_items,
    "SQL sites": with_sql,
    "CALLs": with_calls,
    "dynamic CALLs": with_dynamic_calls,
}


def generated_programs():
    """A mixed set, for when no folder is given."""
    return [checked(mixed(1_000))] + [checked(make(500)) for make in GROWTH.values()]


def long_program(lines):
    """About `lines` lines: a tenth of them data items, the rest paragraphs of ordinary statements."""
    data = data_items(lines // 10)
    # A paragraph takes 7.2 lines on average.
    return program("LONG", data, paragraphs((lines - len(data)) * 10 // 72))


# ---------------------------------------------------------------------------------------------------------
# Reports


def read_folder(folder):
    paths = sorted(p for p in Path(folder).rglob("*") if p.is_file() and p.suffix.lower() in PROGRAM_SUFFIXES)
    if not paths:
        sys.exit(f"no programs (*.cbl, *.cob) in {folder}")
    return [p.read_text(encoding="utf-8", errors="replace") for p in paths]


def throughput(texts, repeat):
    """Lines per second for each stage and for everything together, and the yardstick's."""
    library = library_sources()
    yardstick = line_count(library) / best(lambda: time_yardstick(library), repeat)
    lines = line_count(texts)
    rows = [("parse_cobol", lines / best(lambda: time_parse(texts), repeat))]
    inputs = prepare(texts)
    for name, stage in analyses():
        rows.append((name, lines / best(lambda stage=stage, inputs=inputs: time_stage(stage, inputs), repeat)))
    del inputs
    rows.append(("everything together", lines / best(lambda: time_together(texts), repeat)))
    # Measured again at the end and the faster kept, so that a slow moment for the yardstick flatters nothing.
    yardstick = max(yardstick, line_count(library) / best(lambda: time_yardstick(library), repeat))

    print(f"{len(texts)} programs, {lines:,} lines; best of {repeat} runs")
    print(f"yardstick (ast.parse over {len(library)} library files): {yardstick:,.0f} lines/s\n")
    print(f"{'stage':<22} {'lines/s':>12} {'x yardstick':>12}")
    for name, rate in rows:
        print(f"{name:<22} {rate:>12,.0f} {rate / yardstick:>12.2f}")


def growth(repeat):
    """The time of each stage at 2,000 and at 20,000 of each kind of thing, and their ratio."""
    small, large = GROWTH_SIZES
    print(f"time at {large:,} / time at {small:,}, best of {repeat} runs (linear: 10, limit {GROWTH_LIMIT:g})")
    print("each run starts with empty caches; THRU ranges: paragraphs, every 50th of which PERFORMs the rest")
    print("THRU the last; THRU chain: each of them does; the statements stand in one paragraph; dynamic CALLs:")
    print("each can reach every program\n")
    print(f"{'stage':<22}" + "".join(f"{kind:>14}" for kind in GROWTH))
    table = {}
    for make in GROWTH.values():
        texts = [[checked(make(size))] for size in GROWTH_SIZES]
        stages = [("parse_cobol", time_parse, texts)]
        inputs = [prepare(text) for text in texts]
        stages += [(name, partial(time_stage, stage), inputs) for name, stage in analyses()]
        stages.append(("everything together", time_together, texts))
        for name, timer, given in stages:
            before, after = cold([partial(timer, each) for each in given], repeat)
            table.setdefault(name, []).append(after / max(before, 1e-9))
        del inputs
    for name, ratios in table.items():
        print(f"{name:<22}" + "".join(f"{ratio:>14.1f}" for ratio in ratios))
    worst = max(max(ratios) for ratios in table.values())
    print(f"\nworst ratio {worst:.1f}: {'within' if worst <= GROWTH_LIMIT else 'beyond'} the limit")
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    print(f"peak resident memory {peak / 2**30:.2f} GiB: {'within' if peak <= PEAK_LIMIT else 'beyond'} 1.5 GiB")
    within = worst <= GROWTH_LIMIT and peak <= PEAK_LIMIT
    return long_growth(max(3, repeat // 3)) and within


def long_growth(repeat):
    """The time of each stage on a long program of ordinary code and on one ten times as long, and what
    everything adds to resident memory on the longer one, in a fresh interpreter."""
    small, large = LONG_SIZES
    print(f"\ntime at {large:,} lines / time at {small:,} lines of ordinary code, best of {repeat} runs")
    print(f"(linear: 10, limit {LONG_LIMIT:g})\n")
    texts = [[checked(long_program(size))] for size in LONG_SIZES]
    ratios = {"parse_cobol": cold([partial(time_parse, text) for text in texts], repeat)}
    inputs = [prepare(text) for text in texts]
    for name, stage in analyses():
        ratios[name] = cold([partial(time_stage, stage, each) for each in inputs], repeat)
    del inputs
    ratios["everything together"] = cold([partial(time_together, text) for text in texts], repeat)
    for name, (before, after) in ratios.items():
        print(f"{name:<22} {before:>8.2f} s {after:>8.2f} s {after / max(before, 1e-9):>8.1f}")
    worst = max(after / max(before, 1e-9) for before, after in ratios.values())
    print(f"\nworst ratio {worst:.1f}: {'within' if worst <= LONG_LIMIT else 'beyond'} the limit")
    count, added = memory_of_everything(large)
    fits = added <= PEAK_LIMIT
    print(
        f"everything on {count:,} lines adds {added / 2**30:.2f} GiB of resident memory at its peak: "
        f"{'within' if fits else 'beyond'} 1.5 GiB"
    )
    return worst <= LONG_LIMIT and fits


class MallocInfo(ctypes.Structure):
    names = "arena ordblks smblks hblks hblkhd usmblks fsmblks uordblks fordblks keepcost"
    _fields_: ClassVar = [(name, ctypes.c_size_t) for name in names.split()]


def malloc_bytes():
    """The bytes that the C library's allocator has handed out and not had back, or None where unknown.

    Unlike resident memory this counts a leak of a few bytes a run, in C++ as much as in Python."""
    try:
        mallinfo2 = ctypes.CDLL(None).mallinfo2
    except (AttributeError, OSError):
        return None
    mallinfo2.restype = MallocInfo
    info = mallinfo2()
    return info.uordblks + info.hblkhd


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * resource.getpagesize()


def peak_of_parse(lines):
    """Parse a generated program of about `lines` lines in a fresh interpreter, and give its peak memory."""
    script = (
        "import resource, sys\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "import run\n"
        "from fernwick import parse_cobol\n"
        "text = run.long_program(int(sys.argv[2]))\n"
        "result = parse_cobol(text)\n"
        "print(text.count(chr(10)), len(result.errors), resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n"
    )
    out = subprocess.run(
        [sys.executable, "-c", script, str(Path(__file__).parent), str(lines)],
        check=True,
        capture_output=True,
        text=True,
    ).stdout.split()
    return int(out[0]), int(out[1]), int(out[2]) * 1024


def memory_of_everything(lines):
    """Parse and analyse a generated program of about `lines` lines in a fresh interpreter, keeping every
    result, and give what that adds to its resident memory at the peak."""
    script = (
        "import gc, resource, sys\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "import run\n"
        "text = run.long_program(int(sys.argv[2]))\n"
        "gc.collect()\n"
        "before = run.resident_bytes()\n"
        "done = run.run_all(text)\n"
        "peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024\n"
        "print(text.count(chr(10)), peak - before)\n"
    )
    out = subprocess.run(
        [sys.executable, "-W", "ignore", "-c", script, str(Path(__file__).parent), str(lines)],
        check=True,
        capture_output=True,
        text=True,
    ).stdout.split()
    return int(out[0]), int(out[1])


def memory(lines, rounds, text):
    """Whether a long program parses within the limit, and whether repeated runs on one program grow."""
    count, errors, peak = peak_of_parse(lines)
    print(f"a generated program of {count:,} lines ({errors} errors) parses with a peak of {peak / 2**30:.2f} GiB")

    run_all(text)  # The first run fills the caches of words and modules.
    gc.collect()
    before, blocks = resident_bytes(), sys.getallocatedblocks()
    marks, allocated = [], []
    for i in range(1, rounds + 1):
        done = run_all(text)
        del done
        if i % (rounds // 4 or 1) == 0:
            gc.collect()
            marks.append(resident_bytes() - before)
            allocated.append(malloc_bytes())
    blocks = sys.getallocatedblocks() - blocks
    print(
        f"{rounds} runs of parsing and analysing one program of {line_count([text]):,} lines: resident memory "
        f"after each quarter {', '.join(f'{m / 2**20:+.1f}' for m in marks)} MiB, "
        f"Python's allocated blocks {blocks:+,}"
    )
    # The allocator may keep a little more or less from one round to the next; a leak goes on growing.
    steady = marks[-1] - marks[0] < 2**20 and blocks < max(100, rounds // 4)
    if None not in allocated:
        steps = [after - before for before, after in itertools.pairwise(allocated)]
        shown = ", ".join(f"{step:+,}" for step in steps)
        print(f"bytes allocated from the C library, from one quarter to the next: {shown}")
        # A few kilobytes come and go with the interpreter's own caches; a leaked node adds a hundred bytes
        # or more at every run.
        steady = steady and steps[-1] < max(8 * 2**10, 8 * (rounds // 4))
    print(f"peak {'within' if peak <= PEAK_LIMIT else 'beyond'} 1.5 GiB; {'no growth' if steady else 'GROWS'}")
    return peak <= PEAK_LIMIT and steady


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", nargs="?", help="programs to measure (*.cbl, *.cob); generated when left out")
    parser.add_argument(
        "--repeat", type=int, help="runs of each timing, of which the best counts (5, or 9 with --growth)"
    )
    parser.add_argument("--growth", action="store_true", help="measure the cost of ten times the size")
    parser.add_argument("--memory", action="store_true", help="measure peak memory and memory over many runs")
    parser.add_argument("--lines", type=int, default=1_000_000, help="length of the long program of --memory")
    parser.add_argument(
        "--rounds", type=int, default=1_000, help="runs of --memory on one program, the longest of those given"
    )
    options = parser.parse_args()

    warnings.simplefilter("ignore")
    gc.enable()
    if options.growth:
        return 0 if growth(options.repeat or 9) else 1
    texts = read_folder(options.folder) if options.folder else generated_programs()
    if options.memory:
        return 0 if memory(options.lines, options.rounds, max(texts, key=len)) else 1
    throughput(texts, options.repeat or 5)
    return 0


if __name__ == "__main__":
    sys.exit(main())

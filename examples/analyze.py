"""Parses a COBOL program and shows what each analysis finds in it.

python examples/analyze.py [PROGRAM.cbl]      (make demo, or make demo FILE=...)
"""

import sys
from pathlib import Path
from typing import Any

from fernwick import parse_cobol
from fernwick.analysis import (
    AccessGridGenerator,
    ConstraintExtractor,
    EdgeCensusAnalyzer,
    FileOrderAnalyzer,
    ProgramFlowAnalyzer,
    RedundancyAnalyzer,
)
from fernwick.generators.data.program_layout import ProgramLayoutIndex
from fernwick.generators.flowchart import MermaidFlowchartGenerator

OPERATORS = {"eq": "=", "ne": "<>", "lt": "<", "le": "<=", "gt": ">", "ge": ">="}
OPERATORS |= {"in_set": "in", "not_in_set": "not in"}


def heading(title: str) -> None:
    print(f"\n{title}\n{'-' * len(title)}")


def conjunct(constraint: dict[str, Any]) -> str:
    op, values = constraint["op"], ", ".join(constraint["values"])
    if op in ("class_numeric", "class_alphabetic", "figurative"):
        test = f"is {values}" if op != "figurative" else f"= {values}"
        return f"{constraint['field']} {'not ' if constraint['negated'] else ''}{test}"
    return f"{constraint['field']} {OPERATORS[op]} {values}"


def main(path: Path) -> None:
    result = parse_cobol(path.read_text("latin-1"))
    program = result.ast
    print(f"{program.program_name}: {path} ({len(result.errors)} errors, {len(result.warnings)} warnings)")
    for message in [*map(str, result.errors), *result.warnings]:
        print(f"  {message}")

    index = ProgramLayoutIndex(program)
    census = EdgeCensusAnalyzer().analyze(program, index)
    heading(f"Where it touches the outside ({len(census.boundaries)} boundaries)")
    for b in census.to_dict()["boundaries"]:
        moves, direction = ", ".join(b["record_names"]) or "-", b["direction"] or "per argument"
        print(f"  line {b['line']:>4}  {b['category']:<8} {b['key']:<22} {direction:<13} {moves}")
        for argument in b["call_args"]:
            print(f"{'':17}{argument['name']}: {argument['direction']} ({argument['provenance']})")
    for note in census.unresolved:
        print(f"  unresolved: {note}")

    heading("What decides each branch")
    constraints = ConstraintExtractor().extract(program, index, census).to_dict()
    for branch in constraints["branches"]:
        print(f"  line {branch['line']} in {branch['parent_proc']}")
        for arm, body in branch["arms"].items():
            print(f"    {arm:<10} {' and '.join(map(conjunct, body)) or 'anything'}")
        for reason in branch["unsupported"]:
            print(f"    not modelled: {reason}")
    for sequence in constraints["sequence_constraints"]:
        boundary = sequence["boundary"]
        print(f"  {sequence['origin']}: loops over the records of {boundary['category']} {boundary['key']}")

    heading("Files and tables it creates, reads, updates and deletes")
    print("  " + AccessGridGenerator().analyze(program).to_csv().strip().replace("\n", "\n  "))

    heading("Order of OPEN, use and CLOSE")
    order = FileOrderAnalyzer().analyze(program)
    for violation in order.violations:
        line = violation.location.line if violation.location else "-"
        print(f"  line {line:>4}  {violation.kind.name:<20} {violation.message}")
    if not order.violations:
        print("  every file is opened before use and closed once")

    heading("Dead, unused and cloned")
    redundancy = RedundancyAnalyzer().analyze(program).to_dict()
    for item in redundancy["dead_code"]:
        print(f"  never runs:    {item['name']} (line {item['location']['line']})")
    for item in redundancy["unused_variables"]:
        print(f"  never used:    {item['name']} (line {item['location']['line']})")
    for group in redundancy["clone_groups"]:
        print(f"  {group['clone_type']} clones: {', '.join(m['name'] for m in group['members'])}")

    heading("Flowchart (Mermaid)")
    print(MermaidFlowchartGenerator().generate(ProgramFlowAnalyzer().analyze(program)))


if __name__ == "__main__":
    main(Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("payroll.cbl"))

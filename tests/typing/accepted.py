"""What a user writes: a parse, its errors, a census and a flowchart, all typed."""

from fernwick import ParseError, parse_cobol
from fernwick.analysis import ConstraintExtractor, EdgeCensusAnalyzer, ProgramFlowAnalyzer, RedundancyAnalyzer
from fernwick.generators.data.program_layout import ProgramLayoutIndex
from fernwick.generators.flowchart import FlowchartOptions, MermaidFlowchartGenerator

result = parse_cobol("IDENTIFICATION DIVISION.\nPROGRAM-ID. P.\nPROCEDURE DIVISION.\n    GOBACK.\n")
for error in result.errors:
    where: tuple[int | None, int | None] = (error.line_number, error.column)
    raised: ParseError = error
    print(error.message, where, raised)
program = result.ast
name: str = program.program_name or "?"
index = ProgramLayoutIndex(program)
census = EdgeCensusAnalyzer().analyze(program, index)
for boundary in census.boundaries:
    line: int | None = boundary.ref.line
    print(boundary.ref.category, boundary.direction, line, [arg.direction for arg in boundary.call_args])
report = ConstraintExtractor().extract(program, index, census)
for branch in report.branches:
    for arm, conjuncts in branch.arms.items():
        print(arm, [(c.field.spec.qualified_name, c.op, list(c.values)) for c in conjuncts])
for item in program.get_data_items():
    print(item.name, item.level)
flow = ProgramFlowAnalyzer().analyze(program)
print(name, MermaidFlowchartGenerator().generate(flow, FlowchartOptions(show_fall_through=True)))
print(program.to_json(indent=None), [edge.edge_type.value for edge in flow.edges])
for node in flow.nodes:
    kinds: list[str] = [decision["type"] for decision in node.decisions]
    print(node.procedure_type == "SECTION", kinds, sum(node.statement_types.values()))
dead: list[str] = [item.name for item in RedundancyAnalyzer().analyze(program).dead_items]
lines: int = program.get_statistics()["total_lines"]
print(dead, lines, [call["program"] for call in flow.external_calls])

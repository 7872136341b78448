"""Mistakes that the stubs let a type checker catch: each `# error:` names what it says of the next line."""

from fernwick import parse_cobol
from fernwick.analysis import EdgeCensusAnalyzer, RedundancyAnalyzer
from fernwick.generators.data.program_layout import ProgramLayoutIndex
from fernwick.generators.flowchart import MermaidFlowchartGenerator

result = parse_cobol("IDENTIFICATION DIVISION.\nPROGRAM-ID. P.\n")
# error: "ParseError" has no attribute "lineno"
print(result.errors[0].lineno)
# error: Item "str" of "str | None" has no attribute "decode"
print(result.ast.program_name.decode())
# error: incompatible type "None"; expected "ProgramLayoutIndex"
print(EdgeCensusAnalyzer().analyze(result.ast, None))
# error: incompatible type "CobolProgram"; expected "ProgramFlowReport"
print(MermaidFlowchartGenerator().generate(result.ast))
boundaries = EdgeCensusAnalyzer().analyze(result.ast, ProgramLayoutIndex(result.ast)).boundaries
# error: Non-overlapping equality check; "Literal['IN', 'OUT', 'BIDIRECTIONAL', 'STATUS_ONLY', '']"
print([b for b in boundaries if b.direction == "INPUT"])
# error: "DeadCodeItem" has no attribute "line"
print(RedundancyAnalyzer().analyze(result.ast).dead_items[0].line)

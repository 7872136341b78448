"""Mistakes that the stubs let a type checker catch: each `# error:` names what it says of the next line."""

from fernwick import parse_cobol
from fernwick.analysis import EdgeCensusAnalyzer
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

"""Mistakes that the stubs let a type checker catch; each line that prints is one."""

from fernwick import parse_cobol
from fernwick.analysis import EdgeCensusAnalyzer
from fernwick.generators.flowchart import MermaidFlowchartGenerator

text = "IDENTIFICATION DIVISION.\nPROGRAM-ID. P.\n"
print(parse_cobol(text).errors[0].lineno)  # error: "ParseError" has no attribute "lineno"
print(parse_cobol(text).ast.program_name.decode())  # error: Item "str" of "str | None" has no attribute "decode"
print(
    EdgeCensusAnalyzer().analyze(parse_cobol(text).ast, None)
)  # error: incompatible type "None"; expected "ProgramLayoutIndex"
print(
    MermaidFlowchartGenerator().generate(parse_cobol(text).ast)
)  # error: incompatible type "CobolProgram"; expected "ProgramFlowReport"

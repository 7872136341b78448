"""Builds a small program tree by hand and prints it."""

from fernwick.models.node_core import SourceLocation
from fernwick.models.program import CobolDivision, CobolProgram
from fernwick.models.statements import StopStatement

program = CobolProgram("HELLO", SourceLocation(1, 8))
procedure = CobolDivision("PROCEDURE", SourceLocation(3, 8))
procedure.add_statement(StopStatement(SourceLocation(4, 12)))
program.add_division(procedure)
print(program.to_json())

"""Small hand-built trees for the tests."""

from fernwick.models.node_core import ASTNode, SourceLocation
from fernwick.models.program import CobolDivision, CobolParagraph, CobolProgram
from fernwick.models.statements import CobolStatement

HERE = SourceLocation(1, 8)


class Node(ASTNode):
    def __init__(self, name="Node", *children):
        super().__init__(name, HERE)
        for child in children:
            self.add_child(child)

    def to_dict(self):
        return {"node_type": self.node_type, "children": [child.to_dict() for child in self.children]}


def statement(kind, *operands):
    node = CobolStatement(kind, HERE)
    node.operands.extend(operands)
    return node


def paragraph(name, *statements):
    node = CobolParagraph(name, HERE)
    for each in statements:
        node.add_statement(each)
    return node


def program_of(*statements, name="P", kind=CobolProgram):
    """A program whose PROCEDURE division is one paragraph."""
    division = CobolDivision("PROCEDURE", HERE)
    division.add_paragraph(paragraph("MAIN", *statements))
    program = kind(name, HERE)
    program.add_division(division)
    return program


def types(nodes):
    return [getattr(node, "statement_type", node.node_type) for node in nodes]

"""Programs for the tests, written without column areas."""

from textwrap import dedent, indent

from fernwick import parse_cobol


def source(procedure="", data="", files="", select=""):
    """A whole program. `data` is the WORKING-STORAGE section, and may go on with further sections."""
    parts = [
        ("IDENTIFICATION DIVISION.\nPROGRAM-ID. SAMPLE.", " "),
        ("ENVIRONMENT DIVISION.\nINPUT-OUTPUT SECTION.\nFILE-CONTROL.", select),
        ("DATA DIVISION.", " " if files or data else ""),
        ("FILE SECTION.", files),
        ("WORKING-STORAGE SECTION.", data),
        ("PROCEDURE DIVISION.", procedure),
    ]
    return "".join(f"{header}\n{indent(dedent(text).strip(), '    ')}\n" for header, text in parts if text)


def parse(procedure="", data="", files="", select=""):
    """The tree of a program that must have no errors."""
    result = parse_cobol(source(procedure, data, files, select))
    assert not result.errors, [str(error) for error in result.errors]
    return result.ast


def statements(procedure, **divisions):
    """The top-level statements of a procedure that must parse without a word of complaint."""
    result = parse_cobol(source(procedure, **divisions))
    assert ([str(error) for error in result.errors], result.warnings) == ([], [])
    return [s for p in result.ast.find_procedures("PARAGRAPH") for s in p.statements]


def outline(nodes):
    """How statements nest, as in `IF[then: MOVE GOTO] STOP`."""

    def bodies(node):
        for name, value in node.to_dict().items():
            if name in ("when_clauses", "default_when"):
                for branch in filter(None, node.when_clauses if name == "when_clauses" else [node.default_when]):
                    yield "when", branch["statements"] if isinstance(branch, dict) else branch.statements
            elif isinstance(value, list) and value and isinstance(value[0], dict) and "statement_type" in value[0]:
                yield name.removesuffix("_statements").removesuffix("_clause"), getattr(node, name)

    def show(node):
        inner = "; ".join(f"{name}: {outline(body)}".strip() for name, body in bodies(node))
        return node.statement_type.removesuffix("_STATEMENT") + (f"[{inner}]" if inner else "")

    return " ".join(map(show, nodes))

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

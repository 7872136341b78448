"""Every token is understood or reported, and what comes after a fault still parses."""

import pytest
from cobol import outline, source
from fernwick import parse_cobol
from fernwick.analysis.edge_census import EdgeCensusAnalyzer
from fernwick.generators.data.program_layout import ProgramLayoutIndex


def procedure(text):
    """A program whose first line is in column 1, so that a header in column 1 is in Area A."""
    return parse_cobol(f"ID DIVISION. PROGRAM-ID. X.\nPROCEDURE DIVISION.\n{text}")


def paragraphs(result):
    return [(p.paragraph_name, outline(p.statements)) for p in result.ast.find_procedures("PARAGRAPH")]


def fixed(*lines):
    return "".join(f"       {line}\n" for line in lines)


@pytest.mark.parametrize("header", ["P2.", "S2 SECTION.\nP2."])
@pytest.mark.parametrize(
    ("text", "kept", "error"),
    [
        ("OPEN FOO-FILE", "", "Expected INPUT, OUTPUT, I-O or EXTEND, found 'FOO-FILE'"),
        ("SEARCH T WHEN A = B", "SEARCH[when:]", "Expected a statement after WHEN, found 'P2'"),
        ("SEARCH T VARYING", "SEARCH", "Expected an operand after VARYING, found 'P2'"),
        ("DISPLAY A UPON", "DISPLAY", "Expected an operand after UPON, found 'P2'"),
        ("STRING A INTO", "STRING", "Expected an operand after INTO, found 'P2'"),
        ("CALL 'P' RETURNING", "CALL", "Expected a data name after RETURNING, found 'P2'"),
        ("DISPLAY 'A' FUNCTION", "DISPLAY", "Expected the name of a function, found 'P2'"),
    ],
)
def test_a_header_after_a_missing_period_is_kept(text, kept, error, header):
    result = procedure(f"P1.\n    {text}\n{header}\n    DISPLAY 'P2'\n    PERFORM P3.\nP3.\n    GOBACK.")
    assert paragraphs(result) == [("P1", kept), ("P2", "DISPLAY PERFORM"), ("P3", "GOBACK")]
    name = header.split()[0].removesuffix(".")
    assert [(e.message.replace("'S2'", "'P2'"), e.line_number) for e in result.errors] == [(error, 4)]
    assert len(result.warnings) == 1 and f"'{name}' at line 5" in result.warnings[0]
    assert name not in repr([s.to_dict() for s in result.ast.find_procedures("PARAGRAPH")[0].statements])


def test_a_skip_says_what_it_skipped():
    result = procedure("P1.\n    OPEN FOO-FILE BAR\nP2.\n    GOBACK.")
    assert result.warnings == [
        "Skipped 'FOO-FILE' at line 4 up to 'P2' at line 5: the failed statement has no period before this header"
    ]


def test_a_period_is_no_device():
    result = parse_cobol(source("DISPLAY A UPON. GOBACK."))
    display = result.ast.get_all_statements()[0]
    assert display.output_device is None and [e.message for e in result.errors] == [
        "Expected an operand after UPON, found '.'"
    ]


def test_an_entry_without_its_period_ends_at_the_next_section():
    result = parse_cobol(
        source(
            select="SELECT F ASSIGN TO D.",
            files="FD F\nRECORD CONTAINS 80 CHARACTERS",
            data="01 WS-X PIC X.",
            procedure="DISPLAY WS-X.",
        )
    )
    (file,) = result.ast.find_all_by_type("FileDescription")
    assert file.to_dict()["record_contains"]["count"] == 80
    assert [(item.name, item.metadata.get("fd_file_name")) for item in result.ast.get_data_items()] == [("WS-X", None)]
    assert list(result.ast.get_division("DATA")._sections) == ["FILE", "WORKING-STORAGE"]
    assert [error.message for error in result.errors] == ["Expected a period, found 'WORKING-STORAGE'"]


@pytest.mark.parametrize(
    ("text", "where"),
    [
        # The END-EXEC stands beyond column 72.
        (
            fixed(
                "ID DIVISION.",
                "PROGRAM-ID. X.",
                "DATA DIVISION.",
                "WORKING-STORAGE SECTION.",
                "01 WS-A PIC X.",
                "    EXEC SQL DECLARE C1 CURSOR FOR SELECT NAME FROM EMPLOYEES END-EXEC.",
                "PROCEDURE DIVISION.",
                "    DISPLAY WS-A.",
            ),
            "begins at line 6 ends before 'PROCEDURE' at line 7",
        ),
        (
            "ID DIVISION. PROGRAM-ID. X.\nDATA DIVISION.\nWORKING-STORAGE SECTION.\n"
            "    EXEC SQL DECLARE C1 CURSOR FOR SELECT NAME FROM T\nLINKAGE SECTION.\n01 L PIC X.\n"
            "PROCEDURE DIVISION.\n    DISPLAY L.",
            "begins at line 4 ends before 'LINKAGE' at line 5",
        ),
    ],
)
def test_an_exec_block_without_its_end_leaves_the_next_header(text, where):
    result = parse_cobol(text)
    assert outline(result.ast.get_all_statements()) == "DISPLAY"
    assert [error.message for error in result.errors] == [
        f"EXEC block requires END-EXEC terminator: the block that {where}"
    ]


@pytest.mark.parametrize(
    ("text", "shape"),
    [
        ("WHEN 1 SEARCH T AT END DISPLAY 'E' WHEN OTHER DISPLAY 'O'", "when: SEARCH[at_end: DISPLAY]; when: DISPLAY"),
        ("WHEN 1 SEARCH ALL T AT END DISPLAY 'E' WHEN 2 DISPLAY 'O'", "when: SEARCH[at_end: DISPLAY]; when: DISPLAY"),
        (
            "WHEN 1 SEARCH T WHEN K = 1 DISPLAY 'E' END-SEARCH WHEN 2 DISPLAY 'O'",
            "when: SEARCH[when: DISPLAY]; when: DISPLAY",
        ),
        (
            "WHEN 1 SEARCH T WHEN K = 1 EVALUATE Y WHEN 3 EXIT END-EVALUATE WHEN K = 2 EXIT END-SEARCH WHEN 2 EXIT",
            "when: SEARCH[when: EVALUATE[when: EXIT]; when: EXIT]; when: EXIT",
        ),
    ],
)
def test_a_search_in_a_branch_leaves_the_next_branches(text, shape):
    result = parse_cobol(source(f"EVALUATE X {text} END-EVALUATE. GOBACK."))
    assert (outline(result.ast.get_all_statements()[:1]), result.errors) == (f"EVALUATE[{shape}]", [])
    evaluate = result.ast.get_all_statements()[0]
    assert (evaluate.default_when is not None) == ("OTHER" in text)


@pytest.mark.parametrize(
    ("text", "shape", "error"),
    [
        ("DISPLAY 'A' FUNCTION.", "DISPLAY", "Expected the name of a function, found '.'"),
        (
            "SEARCH FUNCTION WHEN A = B CONTINUE.",
            "SEARCH[when: CONTINUE]",
            "Expected the name of a function, found 'WHEN'",
        ),
        ("SET A TO LENGTH OF.", "SET", "Expected a data name, found '.'"),
        ("STRING FUNCTION DELIMITED SIZE INTO B.", "STRING", "Expected the name of a function, found 'DELIMITED'"),
        ("INSPECT A REPLACING ALL LENGTH OF BY 'X'.", "INSPECT", "Expected a data name, found 'BY'"),
        ("INITIALIZE A REPLACING NUMERIC BY FUNCTION.", "INITIALIZE", "Expected the name of a function, found '.'"),
        ("UNSTRING FUNCTION INTO B.", "UNSTRING", "Expected the name of a function, found 'INTO'"),
        ("INVOKE O 'M' USING ADDRESS OF.", "INVOKE", "Expected a data name, found '.'"),
        ("XML GENERATE D FROM FUNCTION.", "XML-GENERATE", "Expected the name of a function, found '.'"),
    ],
)
def test_an_operand_that_breaks_off_costs_only_itself(text, shape, error):
    result = parse_cobol(source(f"{text} GOBACK."))
    assert paragraphs(result) == [("MAIN", f"{shape} GOBACK")]
    assert [(e.message, e.line_number) for e in result.errors] == [(error, 5)]


def test_a_long_list_is_kept_whole():
    items = [f"A{i}" for i in range(5_000)]
    listed, again = " ".join(items), " ".join(items[::7])
    result = parse_cobol(
        source(
            f"DISPLAY {listed}. MOVE 1 TO {listed}. OPEN INPUT {listed} {again}. CLOSE {again} {listed}. "
            f"GO TO {listed} {again} DEPENDING ON N. ADD 1 TO {listed}. XML GENERATE D FROM R "
            + "NAME OF A IS 'X' " * 1_500
            + "."
        )
    )
    display, move, opened, closed, go, add, xml = result.ast.get_all_statements()
    assert result.errors == [] and display.display_items == move.targets == add.targets == items
    # Each file and procedure once, in the order of its first mention.
    assert opened.file_names == go.target_paragraphs == items and closed.file_names[: len(items[::7])] == items[::7]
    assert sorted(closed.file_names) == sorted(items) and len(add.operands) == len(items) + 1
    assert xml.clause_text.split() == ["NAME", "OF", "A", "IS", "'X'"] * 1_500


@pytest.mark.parametrize(
    ("text", "field", "value"),
    [
        ("INSPECT C REPLACING ALL X'00' BY X'40'", "replacing_clauses", [("ALL", "X'00'", "X'40'")]),
        ("STRING X'00' N'AB' 'Q' DELIMITED BY SIZE INTO Z", "operands", ["X'00'", "N'AB'", "'Q'"]),
        ("UNSTRING Z DELIMITED BY X'00' OR G'..' INTO C", "delimiters", ["X'00'", "G'..'"]),
        ("INITIALIZE C REPLACING ALPHANUMERIC BY X'FF'", "replacing_clauses", [("ALPHANUMERIC", "X'FF'")]),
        ("SET P TO X'00'", "value", "X'00'"),
        ("CALL 'P' USING X'00' BY CONTENT 'ABC' ABC 7", "using_parameters", ["X'00'", "'ABC'", "ABC", "7"]),
        ("INVOKE O 'M' USING NX'0041' 'S' S", "using_parameters", ["NX'0041'", "'S'", "S"]),
    ],
)
def test_a_literal_keeps_what_tells_it_apart(text, field, value):
    (statement,) = parse_cobol(source(f"{text}.")).ast.get_all_statements()
    found = getattr(statement, field)
    if field == "replacing_clauses":
        found = [tuple(clause.values())[: len(value[0])] for clause in found]
    elif field == "using_parameters":
        found = [parameter.name for parameter in found]
    assert found == value


def test_a_literal_argument_is_no_data_item():
    program = parse_cobol(source("CALL 'P' USING 'ABC' ABC BY CONTENT 'ABC'.", data="01 ABC PIC X(3).")).ast
    (call,) = EdgeCensusAnalyzer().analyze(program, ProgramLayoutIndex(program)).boundaries
    assert [(a.name, a.passing_mode, a.direction, a.provenance) for a in call.call_args] == [
        ("'ABC'", "REFERENCE", "OUT", "by-content-rule"),
        ("ABC", "REFERENCE", "BIDIRECTIONAL", "assumed-bidirectional"),
        ("'ABC'", "CONTENT", "OUT", "by-content-rule"),
    ]


def test_compiler_directives():
    result = parse_cobol(
        ">>SOURCE FORMAT FREE\nID DIVISION.\nPROGRAM-ID. X.\n"
        "PROCEDURE DIVISION.\n>>CALLINTERFACE STATIC\nP1.\n    GOBACK."
    )
    assert (result.errors, paragraphs(result)) == ([], [("P1", "GOBACK")])
    assert result.warnings == ["Compiler directive '>>CALLINTERFACE STATIC' at line 5 skipped: it is not supported"]

    # From fixed format to free: column 1 holds code, and then Area A.
    switched = fixed("ID DIVISION.", "PROGRAM-ID. X.", "PROCEDURE DIVISION.", "    DISPLAY 'A'.")
    result = parse_cobol(switched + "  >>SOURCE IS FREE\nDISPLAY 'B'.\nP2.\n    GOBACK.")
    assert (result.errors, result.warnings, paragraphs(result)) == (
        [],
        [],
        [("MAIN", "DISPLAY DISPLAY"), ("P2", "GOBACK")],
    )


@pytest.mark.parametrize("ending", ["\r", "\r\n", "\n"])
def test_every_line_ending_ends_a_line(ending):
    text = "ID DIVISION.|PROGRAM-ID. X.|PROCEDURE DIVISION.|P1.|    DISPLAY 'A'|P2.|    GOBACK.|"
    result = parse_cobol(text.replace("|", ending))
    procedures = result.ast.find_procedures("PARAGRAPH")
    assert [(p.paragraph_name, p.location.line) for p in procedures] == [("P1", 4), ("P2", 6)]
    assert result.warnings == [
        "Missing period before 'P2' at line 6, which is taken to begin a new paragraph or section"
    ]


def test_a_name_in_area_a_heads_nothing_outside_the_procedure_division():
    text = fixed(
        "ID DIVISION.",
        "PROGRAM-ID. X.",
        "ENVIRONMENT DIVISION.",
        "INPUT-OUTPUT SECTION.",
        "FILE-CONTROL.",
        "    SELECT F ASSIGN TO",
        "DDNAME.",
        "DATA DIVISION.",
        "FILE SECTION.",
        "FD F.",
        "01 R PIC X.",
        "WORKING-STORAGE SECTION.",
        "01 T.",
        "    05 E PIC X OCCURS 5 INDEXED BY",
        "IDX.",
        "PROCEDURE DIVISION.",
        "    DISPLAY E(IDX).",
    )
    result = parse_cobol(text)
    (select,) = result.ast.find_all_by_type("SelectStatement")
    assert (result.errors, result.warnings, select.assign_to) == ([], [], "DDNAME")
    assert [item.indexed_by for item in result.ast.get_data_items() if item.name == "E"] == [["IDX"]]

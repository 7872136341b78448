from pathlib import Path

import pytest
from cobol import outline, parse, source
from fernwick import ErrorRecoveryMode, ParseError, parse_cobol

EXAMPLES = Path(__file__).parents[2] / "examples"


def paragraphs(program):
    return [(p.paragraph_name, outline(p.statements)) for p in program.find_procedures("PARAGRAPH")]


@pytest.mark.parametrize(
    ("file", "name", "members", "uses"),
    [
        ("payroll", "PAYROLL", ["SQLCA"], "has_sql"),
        ("account_inquiry", "acctinq", ["acctmap", "dfhaid"], "has_cics"),
        ("parts_extract", "PARTSEXT", [], "is_ims_dlitcbl_program"),
    ],
)
def test_the_example_programs(file, name, members, uses):
    result = parse_cobol((EXAMPLES / f"{file}.cbl").read_text())
    assert (result.errors, len(result.warnings), result.ast.program_name) == ([], len(members), name)
    assert [member["name"] for member in result.ast.unexpanded_members] == members
    assert getattr(result.ast, uses)() and result.ast.validate().is_valid


def test_files():
    program = parse(
        select="""SELECT OPTIONAL F ASSIGN TO S-DD RESERVE 2 AREAS INDEXED ACCESS IS dynamic RECORD KEY K OF R
                    ALTERNATE KEY IS K2 WITH DUPLICATES STATUS FS FS2.
                  SELECT G ASSIGN 'g.dat' RELATIVE ACCESS RANDOM RELATIVE KEY N.
                  I-O-CONTROL. SAME AREA F G.""",
        files="""FD F EXTERNAL RECORD VARYING 5 TO 9 DEPENDING L LINAGE IS 60 LINES FOOTING AT N LINES AT BOTTOM 2.
                 01 R PIC X(9). 01 R2 PIC X. SD G. 01 S PIC X.""",
    )
    keyed, relative = program.find_all_by_type("SelectStatement")
    assert (keyed.organization, keyed.access_mode, keyed.record_key, keyed.file_status) == (
        "INDEXED",
        "DYNAMIC",
        "K",
        "FS",
    )
    assert (relative.assign_to, relative.organization, relative.relative_key) == ("g.dat", "RELATIVE", "N")
    file, sort = (node.to_dict() for node in program.find_all_by_type("FileDescription"))
    assert file["record_contains"] == {"min": 5, "max": 9, "depending_on": "L"}
    assert file["linage"] == {"value": 60, "footing": "N", "top": None, "bottom": 2}
    assert (file["data_records"], file["is_external"], sort["record_type"]) == (2, True, "SD")
    assert [item.metadata["fd_file_name"] for item in program.get_data_items()] == ["F", "F", "G"]


def test_data_items():
    program = parse(
        data="""01 REC COMP-3.
                   05 T OCCURS 1 TO 9 DEPENDING ON N ASCENDING KEY K INDEXED BY I J.
                      10 K PIC S9 SIGN LEADING SEPARATE VALUE -1.
                         88 LOW VALUES ARE 1 THRU 3, 'A' X'FF' WHEN SET TO FALSE 0.
                   03 REDEFINES T PIC X DISPLAY..
                66 ALIAS RENAMES T THRU K.
                77 N USAGE IS binary PIC 9 VALUE ALL '0'.
                LINKAGE SECTION. 1 L POINTER."""
    )
    found = [
        (i.level, i.name, getattr(i.parent, "name", None), i.usage, i.value_clause)
        for i in program.find_all_by_type("CobolDataItem")
    ]
    assert found == [
        (1, "REC", None, "COMP-3", None),
        (5, "T", "REC", "COMP-3", None),
        (10, "K", "T", "COMP-3", "-1"),
        (88, "LOW", "K", "DISPLAY", "1 THRU 3, 'A' X'FF'"),
        (3, "FILLER", "REC", "DISPLAY", None),
        (66, "ALIAS", None, "DISPLAY", None),
        (77, "N", None, "BINARY", "ALL '0'"),
        (1, "L", None, "POINTER", None),
    ]
    table, key, low = (program.find_data_items(name)[0] for name in ("T", "K", "LOW"))
    assert (table.occurs_min, table.occurs, table.depending_on, table.indexed_by) == (1, 9, "N", ["I", "J"])
    assert (key.picture_clause.pattern, low.condition_values) == ("S9", ["1 THRU 3", "A", "X'FF'"])
    assert {"N", "K", "T"} <= program.referenced_names and not {"REC", "LOW", "L"} & program.referenced_names


def test_every_statement_lands_in_a_paragraph():
    assert paragraphs(parse("IF A NEXT SENTENCE END-IF EXIT.. main. 10. GOBACK. S SECTION 5. EXIT. P.")) == [
        ("MAIN-2", "IF[then: NEXT_SENTENCE] EXIT"), ("main", ""), ("10", "GOBACK"), ("S", "EXIT"), ("P", ""),
    ]  # fmt: skip
    assert paragraphs(parse("S SECTION. EXIT. S SECTION. GOBACK.")) == [("S", "EXIT"), ("S", "GOBACK")]
    program = parse(
        "DECLARATIVES. E SECTION. USE AFTER ERROR PROCEDURE F. P. EXIT. END DECLARATIVES. M SECTION. GOBACK."
    )
    assert [(p.section_name, p.has_metadata("is_declarative")) for p in program.get_procedures()] == [
        ("E", True), ("M", False), ("E", True), ("P", True), ("M", False),
    ]  # fmt: skip


def test_a_verb_that_is_not_reserved_can_be_a_name():
    program = parse("MOVE NOTE TO FREE PERFORM COMMIT. COMMIT. ROLLBACK.", data="01 NOTE PIC X. 01 FREE PIC X.")
    assert paragraphs(program) == [("MAIN", "MOVE PERFORM"), ("COMMIT", "ROLLBACK")]


def test_nested_and_following_programs():
    def program(name, inner="", end=True):
        return f"ID DIVISION. PROGRAM-ID. {name}\nPROCEDURE DIVISION. GOBACK.\n{inner}" + f"END PROGRAM {name}.\n" * end

    def names(node):
        return {node.program_name: [names(inner) for inner in node.contained_programs]}

    result = parse_cobol(
        program("A", program("'B'", program("C")) + program("D")) + program("E", end=False) + program("F", end=False)
    )
    assert [names(each) for each in result.programs] == [
        {"A": [{"B": [{"C": []}]}, {"D": []}]},
        {"E": []},
        {"F": []},
    ]
    assert result.ast is result.programs[0] and not result.errors


def test_members_are_named_and_not_expanded():
    result = parse_cobol(
        source(
            "IF A COPY 'p' OF LIB. END-IF.\nREPLACE ==A. B== BY ==C==.\nGOBACK.",
            data="01 REC COPY REC1.cpy REPLACING ==PIC X== BY ==USED==.\nEXEC SQL INCLUDE SQLCA END-EXEC\n01 B PIC X.",
        )
    )
    assert result.warnings == [
        f"{what} at line {line} is not expanded"
        for what, line in [
            ("COPY REC1.cpy", 7),
            ("EXEC SQL INCLUDE SQLCA", 8),
            ("COPY p", 11),
            ("REPLACE", 12),
        ]
    ]
    assert not result.errors and paragraphs(result.ast) == [("MAIN", "IF GOBACK")]
    assert [item.name for item in result.ast.get_data_items()] == [
        "REC",
        "B",
    ] and "USED" in result.ast.referenced_names
    assert [member["division"] for member in result.ast.unexpanded_members] == ["DATA", "DATA", "PROCEDURE"]


@pytest.mark.parametrize(
    ("text", "kept", "report"),
    [
        ("MOVE A B EXIT", "EXIT", "Expected 'TO', found 'B' (line 5, column 12)"),
        ("IF A MOVE 1 ELSE EXIT END-IF", "IF[else: EXIT]", "Expected 'TO', found 'ELSE'"),
        ("IF A = EXIT END-IF", "IF[then: EXIT]", "Expected a data name or a literal, found 'EXIT'"),
        ("EXIT END-IF", "EXIT", "'END-IF' belongs to no open statement"),
        ("EXIT ! ", "EXIT", "Unexpected text '!' (line 5, column 10)"),
        ("DISPLAY 'open\n", "DISPLAY", "The literal is not closed (line 5, column 13)"),
        ("EXHIBIT NAMED A EXIT", "EXIT", "Unsupported statement 'EXHIBIT' at line 5"),
        ("IF A READY TRACE EXIT END-IF", "IF[then: EXIT]", "Unsupported statement 'READY' at line 5"),
        ("EXEC ORACLE OPEN X END-EXEC", "", "Unparsed tokens starting at 'EXEC' at line 5"),
        (
            "INSPECT A REPLACING TRAILING B BY C",
            "INSPECT",
            "Unparsed tokens starting at 'TRAILING' at line 5",
        ),
        ("EXEC CICS RETURN.", "EXEC-CICS", "EXEC block requires END-EXEC terminator"),
        (
            "PERFORM UNTIL A EXIT END-IF.",
            "PERFORM[inline: EXIT]",
            "Inline PERFORM requires END-PERFORM terminator",
        ),
        ("EVALUATE A END-EVALUATE", "EVALUATE", "EVALUATE statement requires at least one WHEN clause"),
        (
            "IF B EVALUATE A WHEN 1 END-IF",
            "IF[then: EVALUATE[when:]]",
            "EVALUATE statement requires END-EVALUATE terminator",
        ),
        (
            "EVALUATE A WHEN 1 ALSO 2.",
            "EVALUATE[when:]",
            "WHEN clause has 2 selector(s) but EVALUATE has 1 subject(s)",
        ),
        (
            "EVALUATE A WHEN 1 THRU EXIT.",
            "EVALUATE[when: EXIT]",
            "THRU/THROUGH requires both start and end values",
        ),
        (
            "EVALUATE A WHEN OTHER WHEN 1.",
            "EVALUATE[when:; when:]",
            "Conditional WHEN after WHEN OTHER is not allowed",
        ),
    ],
)
def test_a_bad_statement_is_reported_and_the_next_one_parsed(text, kept, report):
    result = parse_cobol(source(f"{text} GOBACK."))
    assert paragraphs(result.ast) == [("MAIN", f"{kept} GOBACK".strip())]
    assert report in [*map(str, result.errors), *result.warnings][0]
    if result.errors:
        with pytest.raises(ParseError) as raised:
            parse_cobol(source(f"{text} GOBACK."), error_recovery=ErrorRecoveryMode.FAIL_FAST)
        assert str(raised.value) == str(result.errors[0])


def numbered(*lines):
    """A program in fixed format, each line from column 7 on after its sequence number."""
    return "\n".join(f"{number:06}{line}" for number, line in enumerate(lines, 1))


@pytest.mark.parametrize("area", ["FIX 01", "A.B.C.", "MOVE  ", "      "])
def test_a_sequence_area_that_looks_like_code_is_no_program(area):
    text = numbered(" IDENTIFICATION DIVISION.", " PROGRAM-ID. P.", " PROCEDURE DIVISION.", " MAIN.",
                    "     DISPLAY 'A'", "     GOBACK.")  # fmt: skip
    result = parse_cobol(area + text[6:])
    assert ([p.program_name for p in result.programs], result.errors) == (["P"], [])
    assert paragraphs(result.ast) == [("MAIN", "DISPLAY GOBACK")]


@pytest.mark.parametrize(("mode", "kept"), [(" WITH DEBUGGING MODE", True), (" DEBUGGING MODE", True), ("", False)])
def test_debugging_lines_are_statements_in_debugging_mode(mode, kept):
    lines = [" ID DIVISION.", " PROGRAM-ID. P.", " ENVIRONMENT DIVISION.", " CONFIGURATION SECTION.",
             f" SOURCE-COMPUTER. IBM-370{mode}.", " DATA DIVISION.", " WORKING-STORAGE SECTION.", " 01 A PIC X.",
             "D01 B PIC X.", " PROCEDURE DIVISION.", " MAIN.", "     MOVE 'X' TO A", "D    DISPLAY 'TRACE' A B",
             "d    ADD 1 TO B", "     GOBACK."]  # fmt: skip
    result = parse_cobol(numbered(*lines))
    assert not result.errors
    assert paragraphs(result.ast) == [("MAIN", "MOVE DISPLAY ADD GOBACK" if kept else "MOVE GOBACK")]
    assert [item.name for item in result.ast.get_data_items()] == (["A", "B"] if kept else ["A"])


@pytest.mark.parametrize(
    "last",
    [
        "MOVE A TO B",
        "CALL 'X' USING A",
        "IF A EXIT",
        "PERFORM P",
        "INITIALIZE A",
        "GO TO P",
        "IF A EXIT END-IF",
    ],
)
def test_a_missing_period_costs_no_paragraph(last):
    result = parse_cobol(f"ID DIVISION. PROGRAM-ID. X.\nPROCEDURE DIVISION.\n    {last}\nP.\n    GOBACK.")
    assert paragraphs(result.ast)[1:] == [("P", "GOBACK")] and not result.errors
    assert [warning.split(",")[0] for warning in result.warnings] == ["Missing period before 'P' at line 4"]


def test_a_bad_entry_costs_only_itself():
    result = parse_cobol(
        source(
            select="SELECT F ASSIGN A WAT.",
            data="01 A PIC X SHINY.\n01 B PIC X\n01 C PIC X.\n55 D.\nSCREEN SECTION. 01 E.",
        )
    )
    assert [item.name for item in result.ast.get_data_items()] == ["A", "B", "C"]
    assert [error.line_number for error in result.errors] == [11, 13, 14] and "SCREEN" in result.warnings[0]


@pytest.mark.parametrize(
    "text",
    ["", "  \n", "hello", "\0\xff\ud800", "ID DIVISION.", "PROCEDURE DIVISION. EXIT.", "END PROGRAM X."],
)
def test_text_that_is_no_program(text):
    result = parse_cobol(text)
    assert result.errors and all(error.line_number for error in result.errors) and result.ast.to_json()


@pytest.mark.parametrize(
    "build",
    [
        lambda n: "IF A " * n + "EXIT.",
        lambda n: "IF " + "(" * n + "A = 1" + ")" * n + " EXIT.",
        lambda n: "COMPUTE A = " + "(" * n + "1" + ")" * n + ".",
        lambda n: "IF " + "NOT (A = 1 OR " * n + "A = 1" + ")" * n + " EXIT.",
    ],
)
def test_the_nesting_limit(build):
    assert not parse_cobol(source(build(1000))).errors
    result = parse_cobol(source(build(1001) + " GOBACK."))
    assert ["too deeply" in error.message and error.line_number for error in result.errors] == [5]
    assert result.ast.get_all_statements()[-1].statement_type == "GOBACK"


@pytest.mark.parametrize(
    ("text", "reports"),
    [
        (source(files="FD F", select="SELECT F ASSIGN TO X."), [("Unexpected end of input", 11, 8)]),
        (
            source("MOVE A TO B. EVALUATE A WHEN 1 THRU"),
            [
                ("EVALUATE statement requires END-EVALUATE terminator", 5, 18),
                ("THRU/THROUGH requires both start and end values", 5, 36),
            ],
        ),
    ],
)
def test_an_error_at_the_end_stands_at_the_last_token(text, reports):
    errors = parse_cobol(text).errors
    assert [(error.message, error.line_number, error.column) for error in errors] == reports
    assert all((error.location.line, error.location.column) == (error.line_number, error.column) for error in errors)


@pytest.mark.parametrize("name", ["custupd", "miscpgm", "ordmenu"])
def test_every_error_of_a_program_cut_short_has_a_place_in_order(name):
    text = (Path(__file__).parents[1] / "programs" / f"{name}.cbl").read_text()
    for end in range(0, len(text), len(text) // 60):
        errors = parse_cobol(text[:end]).errors
        places = [(error.line_number, error.column) for error in errors]
        assert all(line and column for line, column in places), (end, [str(error) for error in errors])
        assert places == sorted(places) and all(error.location for error in errors)

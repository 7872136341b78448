"""What each parser puts into its node."""

import pytest
from cobol import statements


def clause(*values):
    return dict(zip(("counter", "for_type", "value", "before", "after"), values, strict=True))


def replacing(*values):
    return dict(zip(("replace_type", "from_value", "to_value", "before", "after"), values, strict=True))


def using(**modes):
    return [{"name": name, "passing_mode": mode} for name, mode in modes.items()]


def options(*given):
    return {name: name in given for name in ("reel", "unit", "no_rewind", "with_lock")}


# fmt: off
CASES = {
    "CALL 'Sub' USING A(1) B OF C, BY CONTENT D VALUE OMITTED RETURNING R": dict(
        called_program="Sub", is_dynamic=False, returning_parameter="R",
        using_parameters=using(A="REFERENCE", B="REFERENCE", D="CONTENT", OMITTED="VALUE")),
    "CALL P(I) USING BY VALUE 5 LENGTH OF X 'ON'": dict(is_dynamic=True, operands=["P", "5", "LENGTH OF X", "'ON'"]),
    "DISPLAY 'It''s' T (I + 1) A OF B(1:2), SPACE FUNCTION TRIM(X) UPON SYSOUT WITH NO ADVANCING": dict(
        display_items=["'It''s'", "T(I + 1)", "A(1 : 2)", "SPACE", "FUNCTION TRIM(X)"],
        output_device="SYSOUT", no_advancing=True),
    "DISPLAY TAB(FUNCTION MOD(X 3)) AT 0330": dict(display_items=["TAB(FUNCTION MOD(X 3))"], at_line=3, at_column=30),
    "DISPLAY A AT COLUMN 7 LINE 5": dict(at_line=5, at_column=7),
    "INITIALIZE T(1) B WITH FILLER ALL TO VALUE THEN REPLACING numeric DATA BY 0 DBCS ALL 'x' THEN TO DEFAULT": dict(
        targets=["T", "B"], with_filler=True,
        replacing_clauses=[{"category": "NUMERIC", "value": "0"}, {"category": "DBCS", "value": "ALL 'x'"}]),
    "INSPECT A(1:3) TALLYING N FOR ALL 'A' B(1) AFTER INITIAL '.' LEADING ZERO M(2) FOR CHARACTERS BEFORE X": dict(
        target="A", inspect_type="TALLYING",
        tallying_clauses=[clause("N", "ALL", "'A'", None, None), clause("N", "ALL", "B", None, "'.'"),
                          clause("N", "LEADING", "ZERO", None, None), clause("M", "CHARACTERS", None, "X", None)]),
    "INSPECT A TALLYING N FOR ALL X REPLACING ALL SPACES BY ZEROS 'C' BY 'D' CHARACTERS BY 'Z' AFTER 'Y'": dict(
        inspect_type="TALLYING_REPLACING",
        replacing_clauses=[replacing("ALL", "SPACES", "ZEROS", None, None), replacing("ALL", "'C'", "'D'", None, None),
                           replacing("CHARACTERS", "CHARACTERS", "'Z'", None, "'Y'")]),
    "INSPECT A CONVERTING 'ab' TO SPACES BEFORE '*'": dict(converting_from="'ab'", converting_to="SPACES"),
    "STRING 'ON' A(1) SPACE DELIMITED SIZE B DELIMITED BY '.' INTO C OF D POINTER P": dict(
        operands=["'ON'", "A", "SPACE", "B"], delimiters=["SIZE", "'.'"], into_target="C", pointer_variable="P"),
    "UNSTRING S(2:) DELIMITED ALL SPACE OR ',' INTO A(1) COUNT C DELIMITER IN D, B WITH POINTER P TALLYING T": dict(
        source="S", delimiters=["SPACE", "','"], pointer_variable="P", tallying_variable="T",
        into_targets=[{"name": "A", "delimiter_in": "D", "count_in": "C"},
                      {"name": "B", "delimiter_in": None, "count_in": None}]),
    "SET F(I) G OF H TO TRUE": dict(targets=["F", "G"], set_type="TRUE", value=None),
    "SET ADDRESS OF L TO ADDRESS OF R": dict(targets=["L"], set_type="TO", value="R", is_address_of=True),
    "SET I DOWN BY 1": dict(set_type="DOWN_BY", value="1"),
    "SET A TO 'END.'": dict(value="END."),
    "SET P TO ENTRY 'SUB'": dict(value="ENTRY", operands=["P", "ENTRY", "SUB"]),
    "SET S1 TO ON S2 TO OFF": dict(targets=["S1", "S2"]),
    "INVOKE SELF 'getName' USING A BY VALUE B RETURNING R END-INVOKE": dict(
        object_name="SELF", method_name="getName", method_is_literal=True, returning_target="R",
        using_parameters=using(A="REFERENCE", B="VALUE")),
    "SEARCH ALL T OF G WHEN K(I) = 'AT' END-SEARCH": dict(
        table_name="T", metadata={"is_search_all": True},
        when_clauses=[{"condition": "K ( I ) = 'AT'", "statements": []}]),
    "CLOSE A REEL FOR REMOVAL, B NO REWIND; C WITH LOCK": dict(
        close_options={"A": options("reel"), "B": options("no_rewind"), "C": options("with_lock")}),
    "xml parse D processing procedure P thru Q on exception display 'x' end-xml": dict(
        verb="XML", action="PARSE", primary_operand="D", processing_procedure="P", processing_procedure_thru="Q",
        clause_text="processing procedure P thru Q on exception display 'x'"),
    "JSON GENERATE D(1:9) FROM R COUNT IN N SUPPRESS A WHEN ZERO": dict(
        from_item="R", clause_text="COUNT IN N SUPPRESS A WHEN ZERO"),
    "MOVE CORR A OF B (1) TO C (2), D IN E": dict(source="A OF B (1)", targets=["C", "D"], is_corresponding=True),
    "ADD 1 A TO B ROUNDED C": dict(targets=["B", "C"], rounded=True, operands=["1", "A", "B", "C"]),
    "SUBTRACT A FROM B GIVING C": dict(targets=None, givings=["C"], operands=["A", "B", "C"]),
    "DIVIDE A BY 2 GIVING Q REMAINDER R": dict(division_mode="BY", giving="Q", remainder="R"),
    "COMPUTE A(1) B = (C + 1) * 2": dict(targets=["A", "B"], expression="(C + 1) * 2"),
    "OPEN INPUT A B REVERSED i-o C": dict(open_mode="INPUT", file_modes={"A": "INPUT", "B": "INPUT", "C": "I-O"}),
    "READ F NEXT RECORD INTO W WITH LOCK KEY IS K": dict(
        access_mode="NEXT", into_target="W", key_name="K", with_lock=True),
    "WRITE R FROM W BEFORE 2 LINES": dict(
        from_clause="W", advancing_clause={"type": "BEFORE", "value": 2, "unit": "LINES"}),
    "WRITE R BEFORE ADVANCING 0 LINES": dict(advancing_clause={"type": "BEFORE", "value": 0, "unit": "LINES"}),
    "WRITE R AFTER ADVANCING ZERO": dict(advancing_clause={"type": "AFTER", "value": 0, "unit": "LINES"}),
    "WRITE R AFTER ADVANCING PAGE": dict(advancing_clause={"type": "AFTER", "value": "PAGE", "unit": "CHANNEL"}),
    "START F KEY IS NOT LESS THAN K": dict(key_condition="GREATER_OR_EQUAL", key_name="K"),
    "ACCEPT D FROM date YYYYMMDD": dict(target="D", from_source="DATE"),
    "PERFORM A OF S THRU 200 N TIMES": dict(
        target_paragraph="A", thru_paragraph="200", times_count="N", metadata={"sections": {"A": "S"}}),
    "PERFORM N OF G TIMES END-PERFORM": dict(target_paragraph=None, times_count="N OF G"),
    "PERFORM 100 TEST AFTER VARYING I FROM J + 1 BY -1 UNTIL I < 1 AFTER K FROM 1 BY 1 UNTIL DONE": dict(
        target_paragraph="100", perform_type="VARYING", test_timing="AFTER",
        varying_clause={"variable": "I", "from_value": "J + 1", "by_value": "-1"}),
    "GO A B, C DEPENDING N": dict(target_paragraphs=["A", "B", "C"], depending_on_variable="N"),
    "ALTER A TO PROCEED TO B C TO D": dict(
        alterations=[{"paragraph": "A", "target": "B"}, {"paragraph": "C", "target": "D"}]),
    "EXIT PERFORM CYCLE": dict(exit_type="PERFORM CYCLE"),
    "STOP 'MOUNT TAPE'": dict(stop_type="LITERAL"),
    "ENTRY 'ALT' USING A BY VALUE B": dict(entry_name="ALT", using_parameters=["A", "B"]),
    "SORT S ON DESCENDING KEY A ASCENDING B DUPLICATES USING F G OUTPUT PROCEDURE IS P THRU Q": dict(
        keys=[{"name": "A", "order": "DESCENDING"}, {"name": "B", "order": "ASCENDING"}], with_duplicates=True,
        using_files=["F", "G"], output_procedure="P", output_procedure_thru="Q"),
    "ALLOCATE 2 * N CHARACTERS INITIALIZED RETURNING P": dict(operands=["2 * N", "P"]),
    "EXEC CICS send MAP('M') FROM(A(1)) LENGTH(LENGTH OF A) ERASE END-EXEC": dict(
        cics_command="SEND", cics_text="MAP('M') FROM(A(1)) LENGTH(LENGTH OF A) ERASE",
        options={"MAP": "'M'", "FROM": "A(1)", "LENGTH": "LENGTH OF A", "ERASE": ""}),
    "EXEC DLI GU USING PCB(1) INTO(A OF B) WHERE(K = V) END-EXEC": dict(ims_command="GU", arguments=["A", "K", "V"]),
}
# fmt: on


@pytest.mark.parametrize("text", CASES)
def test_fields(text):
    # With and without a period, and with a statement after it that must not be swallowed.
    for ending in (".", ""):
        node, _ = statements(f"{text}{ending} GOBACK.")
        found = node.to_dict()
        assert {key: found.get(key) for key in CASES[text]} == CASES[text]


def test_write_learns_from_the_earlier_divisions():
    first, second = statements(
        "write rec after top-of-form. REWRITE TWIN OF F1.",
        select="SELECT F1 ASSIGN A. SELECT F2 ASSIGN B. SPECIAL-NAMES. C01 IS TOP-OF-FORM.",
        files="FD F1. 01 TWIN PIC X. FD F2. 01 REC PIC X. 01 TWIN PIC X.",
    )
    assert (first.file_name, first.advancing_clause["unit"], second.file_name) == ("F2", "MNEMONIC", "F1")


@pytest.mark.parametrize(
    ("text", "expected"),
    [
        ("SELECT A, EXTRACT(YEAR FROM D) INTO :X:XI, :R.Y INDICATOR :YI FROM S.T1 A, T2 JOIN \"T 3\" ON 1 = 1 "
         "WHERE B IN (SELECT C FROM T4 WHERE C = :K_1 OR N = ':NO FROM T9') FOR UPDATE OF A, B",
         dict(sql_type="SELECT", tables=["S.T1", "T2", "T 3", "T4"], into_variables=["X", "XI", "Y", "YI"],
              host_variables=["X", "XI", "Y", "YI", "K_1"])),
        ("WITH W (A) AS (SELECT A FROM T1), V AS (SELECT 1 FROM W) SELECT A FROM V, (SELECT B FROM T2) X, T3",
         dict(sql_type="SELECT", tables=["T1", "T2", "T3"])),
        ("insert into T1 (A) select B from T2", dict(sql_type="INSERT", tables=["T1", "T2"], source_tables=["T2"])),
        ("UPDATE T SET A = :A WHERE CURRENT OF C1", dict(tables=["T"], cursor_name="C1", into_variables=[])),
        ("DELETE FROM T WHERE A = REPLACE(B, 'x', 'y')", dict(tables=["T"], source_tables=[])),
        ("MERGE INTO T USING U ON (1 = 1) WHEN MATCHED THEN UPDATE SET A = 1", dict(tables=["T", "U"])),
        ("DECLARE C1 SENSITIVE STATIC SCROLL CURSOR WITH HOLD FOR SELECT A FROM T",
         dict(sql_type="DECLARE_CURSOR", cursor_name="C1", tables=["T"])),
        ("FETCH NEXT ROWSET FROM C1 FOR :N ROWS INTO :A", dict(cursor_name="C1", tables=[], into_variables=["A"])),
        ("SET :D = CURRENT DATE + :N DAYS", dict(into_variables=["D"], host_variables=["D", "N"])),
        ("WHENEVER SQLERROR GO TO :FAILED", dict(host_variables=[], sql_text="WHENEVER SQLERROR GO TO :FAILED")),
    ],
)  # fmt: skip
def test_sql(text, expected):
    (node,) = statements(f"EXEC SQL {text} END-EXEC.")
    assert {key: getattr(node, key) for key in expected} == expected


def test_declared_columns_get_cobol_types():
    (table,) = statements(
        "EXEC SQL DECLARE S.T TABLE (A CHAR(6) NOT NULL, B DECIMAL(9,2), C SMALLINT, D XML) END-EXEC."
    )
    assert table.table_name == "S.T"
    assert [(c.name, c.sql_type, c.nullable, c.cobol_picture, c.cobol_usage) for c in table.columns] == [
        ("A", "CHAR(6)", False, "X(6)", "DISPLAY"),
        ("B", "DECIMAL(9,2)", True, "S9(7)V9(2)", "COMP-3"),
        ("C", "SMALLINT", True, "S9(4)", "COMP"),
        ("D", "XML", True, None, "DISPLAY"),
    ]

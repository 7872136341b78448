import pytest
from cobol import statements
from fernwick.models.statements import ConditionalExpression, LogicalExpression

DATA = "01 A PIC 9. 01 B PIC 9. 01 C PIC 9. 88 DONE VALUE 1."
SYMBOLS = {
    "EQUAL": "=",
    "NOT_EQUAL": "<>",
    "GREATER": ">",
    "LESS": "<",
    "GREATER_OR_EQUAL": ">=",
    "LESS_OR_EQUAL": "<=",
}


def show(node):
    if isinstance(node, str):
        return node
    if isinstance(node, LogicalExpression):
        return f"({show(node.left_condition)} {node.operator} {show(node.right_condition)})"
    if isinstance(node, ConditionalExpression):
        test = SYMBOLS.get(node.operator, node.operator)
        return f"{show(node.left_operand)} {test} {show(node.right_operand or '')}".strip()
    return "{" + " ".join([node.operator or "", *map(show, node.operands)]).strip() + "}"


@pytest.mark.parametrize(
    ("text", "expected"),
    [
        ("A IS GREATER THAN OR EQUAL TO 'X'", "A >= 'X'"),
        ("A NOT LESS B OF G (1)", "A >= B OF G (1)"),
        ("A = 1 OR B > 2 AND C < 3", "(A = 1 OR (B > 2 AND C < 3))"),
        (
            "NOT (A = 1 OR NOT DONE) AND B IS NOT NUMERIC",
            "((A <> 1 AND DONE CONDITION_NAME) AND B IS NOT NUMERIC)",
        ),
        ("NOT DONE OR NOT A positive", "(DONE NOT_CONDITION_NAME OR A IS NOT POSITIVE)"),
        ("A HEX-DIGIT", "A IS HEX-DIGIT"),
        ("A = 1 OR 2 OR B OR DONE", "(((A = 1 OR A = 2) OR A = B) OR DONE CONDITION_NAME)"),
        ("A > B AND NOT < C OR 5", "((A > B AND A >= C) OR A >= 5)"),
        ("NOT A = B OR C", "(A <> B OR A = C)"),
        ("A > B AND NOT C", "(A > B AND A <= C)"),
        ("A NOT = (1 AND 2)", "(A <> 1 AND A <> 2)"),
        ("(A + 1) * 2 > B - C / 2 ** 3", "{* {+ A 1} 2} > {- B {/ C {** 2 3}}}"),
        ("((A) = - B) AND A -1 ZERO", "(A = {- B} AND {- A 1} IS ZERO)"),
        ("A = FUNCTION LENGTH(B)", "A = {FUNCTION LENGTH(B)}"),
        # Names from a copybook that was not expanded.
        ("EIBAID = DFHPF3 OR DFHPF4", "(EIBAID = DFHPF3 OR EIBAID = DFHPF4)"),
        ("A = 1 OR COPIED-FLAG", "(A = 1 OR COPIED-FLAG CONDITION_NAME)"),
        ("X = Y AND COPIED-FLAG", "(X = Y AND COPIED-FLAG CONDITION_NAME)"),
    ],
)
def test_conditions(text, expected):
    branch, loop = statements(f"IF {text} EXIT. PERFORM P UNTIL {text}.", data=DATA)
    assert show(branch.condition) == show(loop.until_condition.condition_tree) == expected


@pytest.mark.parametrize(
    ("subject", "selector", "expected"),
    [
        # A literal keeps its quotes, so that WHEN 'SPACES' is not WHEN SPACES.
        ("A", "'X'", {"type": "Literal", "value": "'X'"}),
        ("A", "X'F1'", {"type": "Literal", "value": "X'F1'"}),
        ("A", "SPACES", {"type": "Literal", "value": "SPACES"}),
        ("A", "DFHRESP(NORMAL)", {"type": "Identifier", "value": "DFHRESP(NORMAL)"}),
        ("A + 1", "B * 2", {"type": "Identifier", "value": "B * 2"}),
        ("A", "ANY", {"type": "Any"}),
        ("A", "'a' THROUGH 'z'", {"type": "Range", "start": "'a'", "end": "'z'"}),
        ("A", "NOT 1 THRU 5", {"type": "Condition", "text": "NOT 1 THRU 5"}),
        ("A > B", "FALSE", {"type": "Literal", "value": "FALSE"}),
        # Under TRUE or FALSE a condition name is a condition.
        ("TRUE", "DONE", {"type": "Condition", "text": "DONE"}),
        ("FALSE", "DONE OF FLAGS (I)", {"type": "Condition", "text": "DONE OF FLAGS (I)"}),
        ("TRUE", "NOT DONE", {"type": "Condition", "text": "NOT DONE"}),
        ("TRUE", "A ZERO", {"type": "Condition", "text": "A ZERO"}),
        ("TRUE", "A GREATER OR EQUAL 'X'", {"type": "Condition", "text": "A GREATER OR EQUAL 'X'"}),
        (
            "TRUE",
            "(A = 1 OR 2) AND DONE",
            {"type": "Condition", "operator": "AND", "text": "(A = 1 OR 2) AND DONE"},
        ),
    ],
)
def test_selectors(subject, selector, expected):
    (evaluate,) = statements(f"EVALUATE {subject} ALSO C WHEN {selector} ALSO ANY EXIT END-EVALUATE.", data=DATA)
    assert evaluate.when_clauses[0].selectors == [expected, {"type": "Any"}]

import json

import pytest
from cobol import statements
from fernwick.analysis.program_flow.condition_text import render_condition_text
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


def terms_and_height(condition):
    """The tests of a condition, left to right, and how deep its tree is; without recursion."""
    tests, height, pending = [], 0, [(condition, 0)]
    while pending:
        node, depth = pending.pop()
        height = max(height, depth)
        if isinstance(node, LogicalExpression):
            pending += [(node.right_condition, depth + 1), (node.left_condition, depth + 1)]
        else:
            tests.append(node)
    return tests, height


def left_spine(node):
    """How many joins hang from the first term, and the places where they stand."""
    places = []
    while isinstance(node, LogicalExpression):
        places.append((node.location.line, node.location.column))
        node = node.left_condition
    return len(places), set(places)


NESTING_LIMIT = 1_000

# A chain of n terms, and what it means written out.
FLAT_CHAINS = {
    "OR": (lambda n: " OR ".join(["A = 1"] * n), lambda n: " OR ".join(["A = 1"] * n)),
    "AND": (lambda n: " AND ".join(["A > B"] * n), lambda n: " AND ".join(["A > B"] * n)),
    "abbreviated": (lambda n: "A = 1" + " OR 2" * (n - 1), lambda n: "A = 1" + " OR A = 2" * (n - 1)),
    "ANDs within ORs": (
        lambda n: " OR ".join(["A = 1 AND B = 2"] * (n // 2)),
        lambda n: " OR ".join(["(A = 1 AND B = 2)"] * (n // 2)),
    ),
    "NOTs": (lambda n: "NOT " * (n - 1) + "DONE", lambda n: "NOT DONE" if n % 2 == 0 else "DONE"),
}


@pytest.mark.parametrize("terms", [2_000, 20_000])
@pytest.mark.parametrize("chain", FLAT_CHAINS)
def test_a_flat_chain_is_no_nesting(chain, terms):
    written, meant = FLAT_CHAINS[chain]
    branch, loop = statements(f"IF {written(terms)} EXIT. PERFORM P UNTIL {written(terms)}.", data=DATA)
    for condition in (branch.condition, loop.until_condition.condition_tree):
        assert render_condition_text(condition) == meant(terms)
        found, height = terms_and_height(condition)
        assert len(found) == (1 if chain == "NOTs" else terms // 2 * 2) and height <= NESTING_LIMIT
    assert json.dumps(branch.to_dict())


@pytest.mark.parametrize(("terms", "hanging"), [(2, 1), (1_001, 1_000), (1_002, 10), (20_000, 15)])
def test_a_chain_hangs_from_its_first_term_while_the_nesting_limit_allows(terms, hanging):
    (branch,) = statements("IF A = 1" + "\n    OR A = 1" * (terms - 1) + " EXIT.", data=DATA)
    joins, places = left_spine(branch.condition)
    assert joins == hanging and places == {(9, 8)}
    # Past the limit the joins go in pairs, and each stands where its first term starts.
    found, _ = terms_and_height(branch.condition)
    assert [(test.location.line, test.location.column) for test in found[:3]] == [(9, 8), (10, 12), (11, 12)][:terms]
    pending = [branch.condition]
    while pending:
        join = pending.pop()
        if isinstance(join, LogicalExpression):
            first = join
            while isinstance(first, LogicalExpression):
                first = first.left_condition
            assert join.location == first.location
            pending += [join.left_condition, join.right_condition]

"""Confirm that test data made for an arm of a decision leads into that arm.

usage: arm_check.py FOLDER_OR_FILE...

For each modelled arm of each IF and EVALUATE whose constraints all compare fields with literals, pick
values that satisfy the arm, evaluate the decision on them as the program would, and check that the arm
taken is that one. Fields that the arm leaves free are tried with more than one value. DFHRESP(condition)
reads as the number that the CICS translator puts in its place. Prints the arms checked and the arms
confirmed, each arm that is not, and how many modelled arms could not be checked and why; exits 1 if any
checked arm is not confirmed.
"""

import re
import sys
from collections import Counter
from decimal import Decimal, InvalidOperation
from itertools import islice, product
from pathlib import Path

from fernwick import parse_cobol
from fernwick.analysis.constraints import ConstraintExtractor
from fernwick.analysis.edge_census import EdgeCensusAnalyzer
from fernwick.generators.data.program_layout import ProgramLayoutIndex
from fernwick.models.statements.control import EvaluateStatement, IfStatement

RELATIONS = {"EQUAL": "eq", "NOT_EQUAL": "ne", "GREATER": "gt", "LESS": "lt", "GREATER_OR_EQUAL": "ge",
             "LESS_OR_EQUAL": "le"}  # fmt: skip
WRITTEN = {"=": "eq", "NOT=": "ne", "<>": "ne", ">": "gt", "<": "lt", ">=": "ge", "<=": "le"}
TEXT_RELATION = re.compile(r"(?i)^(.*?)\s*(NOT\s*=|<>|>=|<=|=|>|<)\s*(.*)$")
MODELLED = {*RELATIONS.values(), "in_set", "not_in_set"}
SUFFIXES = {".cbl", ".cob", ".cobol"}


class NotChecked(Exception):
    """The decision reads something this check does not evaluate: `why` is the kind, for the tally."""

    def __init__(self, why, detail=""):
        super().__init__(f"{why}: {detail}")
        self.why = why


# What the translator writes for DFHRESP(condition), from IBM's CICS documentation.
RESPONSES = dict(
    NORMAL=0,
    ERROR=1,
    RDATT=2,
    WRBRK=3,
    EOF=4,
    EODS=5,
    EOC=6,
    INBFMH=7,
    ENDINPT=8,
    NONVAL=9,
    NOSTART=10,
    TERMIDERR=11,
    FILENOTFOUND=12,
    NOTFND=13,
    DUPREC=14,
    DUPKEY=15,
    INVREQ=16,
    IOERR=17,
    NOSPACE=18,
    NOTOPEN=19,
    ENDFILE=20,
    ILLOGIC=21,
    LENGERR=22,
    QZERO=23,
    SIGNAL=24,
    QBUSY=25,
    ITEMERR=26,
    PGMIDERR=27,
    TRANSIDERR=28,
    ENDDATA=29,
    INVTSREQ=30,
    EXPIRED=31,
    RETPAGE=32,
    RTEFAIL=33,
    RTESOME=34,
    TSIOERR=35,
    MAPFAIL=36,
    INVERRTERM=37,
    INVMPSZ=38,
    IGREQID=39,
    OVERFLOW=40,
    INVLDC=41,
    NOSTG=42,
    JIDERR=43,
    QIDERR=44,
    NOJBUFSP=45,
    DSSTAT=46,
    SELNERR=47,
    FUNCERR=48,
    UNEXPIN=49,
    NOPASSBKRD=50,
    NOPASSBKWR=51,
    SYSIDERR=53,
    ISCINVREQ=54,
    ENQBUSY=55,
    ENVDEFERR=56,
    IGREQCD=57,
    SESSIONERR=58,
    SYSBUSY=59,
    SESSBUSY=60,
    NOTALLOC=61,
    CBIDERR=62,
    INVEXITREQ=63,
    INVPARTNSET=64,
    INVPARTN=65,
    PARTNFAIL=66,
    USERIDERR=69,
    NOTAUTH=70,
    VOLIDERR=71,
    SUPPRESSED=72,
    RESIDERR=75,
    NOSPOOL=80,
    TERMERR=81,
    ROLLEDBACK=82,
    END=83,
    DISABLED=84,
    ALLOCERR=85,
    STRELERR=86,
    OPENERR=87,
    SPOLBUSY=88,
    SPOLERR=89,
    NODEIDERR=90,
    TASKIDERR=91,
    TCIDERR=92,
    DSNNOTFOUND=93,
    LOADING=94,
    MODELIDERR=95,
    OUTDESCRERR=96,
    PARTNERIDERR=97,
    PROFILEIDERR=98,
    NETNAMEIDERR=99,
    LOCKED=100,
    RECORDBUSY=101,
    UOWNOTFOUND=102,
    UOWLNOTFOUND=103,
    LINKABEND=104,
    CHANGED=105,
    PROCESSBUSY=106,
    ACTIVITYBUSY=107,
    PROCESSERR=108,
    ACTIVITYERR=109,
    CONTAINERERR=110,
    EVENTERR=111,
    TOKENERR=112,
    NOTFINISHED=113,
    POOLERR=114,
    TIMERERR=115,
    SYMBOLERR=116,
    TEMPLATERR=117,
    NOTSUPERUSER=118,
)
RESPONSE = re.compile(r"(?i)^DFHRESP\s*\(\s*([A-Z0-9-]+)\s*\)$")


def is_numeric(spec):
    picture = (spec.picture or "").upper()
    return "9" in picture and not set("XAN") & set(picture)


def literal(text):
    text = text.strip()
    if len(text) >= 2 and text[0] in "'\"" and text[-1] == text[0]:
        return text[1:-1]
    return text


def number(text):
    if isinstance(text, Decimal):
        return text
    try:
        return Decimal(literal(text))
    except InvalidOperation:
        raise NotChecked("a value that is no number", text) from None


def compare(value, op, other, numeric):
    if numeric:
        a, b = number(value), number(other)
    else:
        a, b = str(value), literal(other)
        width = max(len(a), len(b))
        a, b = a.ljust(width), b.ljust(width)
    return {"eq": a == b, "ne": a != b, "gt": a > b, "lt": a < b, "ge": a >= b, "le": a <= b}[op]


def in_values(value, values, numeric):
    """Whether a value is among those of a condition name, ranges included."""
    for entry in values:
        parts = re.split(r"\s+(?:THRU|THROUGH)\s+", entry, flags=re.I)
        if len(parts) == 2:
            if compare(value, "ge", parts[0], numeric) and compare(value, "le", parts[1], numeric):
                return True
        elif compare(value, "eq", entry, numeric):
            return True
    return False


class Decision:
    """One IF or EVALUATE, with the layout that says what its names mean."""

    def __init__(self, statement, index):
        self.statement, self.index = statement, index

    def item(self, name):
        """The `FieldSpec` of the item a name means, and for a condition name that of the item it tests."""
        field = self.index.resolve_item(name.strip())
        if field is None:
            raise NotChecked("a name that the layout does not know", name)
        spec = field.spec
        if spec.condition_values:
            return self.index.resolve_item(qualified_reference(".".join(spec.path[:-1]))), spec
        return field, None

    def operand(self, text, values):
        """The value of an operand: a field's, from `values`, or a literal's."""
        field = self.index.resolve_item(text.strip()) if text else None
        if field is None:
            if response := RESPONSE.match(text.strip()):
                if response[1].upper() not in RESPONSES:
                    raise NotChecked("a CICS condition it does not know", text)
                return str(RESPONSES[response[1].upper()]), None
            return literal(text), None
        return values(field.spec), field.spec

    def relation(self, left, op, right, values):
        (a, left_spec), (b, right_spec) = self.operand(left, values), self.operand(right, values)
        if (left_spec is None) == (right_spec is None):
            raise NotChecked("no field, or two fields, compared", f"{left} {op} {right}")
        numeric = is_numeric(left_spec or right_spec)
        if left_spec is None:
            op = {"gt": "lt", "lt": "gt", "ge": "le", "le": "ge"}.get(op, op)
            a, b = b, a
        if literal(str(b)).upper() in FIGURATIVE:
            b = FIGURATIVE[literal(str(b)).upper()]
        return compare(a, op, b, numeric)

    def condition_name(self, name, values):
        field, spec = self.item(name)
        if spec is None:
            raise NotChecked("a name that is no condition name", name)
        return in_values(values(field.spec), spec.condition_values, is_numeric(field.spec))

    def holds(self, node, values):
        kind = type(node).__name__
        if kind == "LogicalExpression":
            left, right = self.holds(node.left_condition, values), self.holds(node.right_condition, values)
            return left and right if node.operator == "AND" else left or right
        op = getattr(node, "operator", None)
        if op in RELATIONS:
            return self.relation(node.left_operand, RELATIONS[op], node.right_operand, values)
        if op in ("CONDITION_NAME", "NOT_CONDITION_NAME"):
            return self.condition_name(node.left_operand, values) == (op == "CONDITION_NAME")
        raise NotChecked("a test it does not evaluate", str(op))

    def text_holds(self, text, values):
        match = TEXT_RELATION.match(text.strip())
        if match and match[1]:
            return self.relation(match[1], WRITTEN[re.sub(r"\s", "", match[2]).upper()], match[3], values)
        return self.condition_name(text, values)

    def selector_matches(self, selector, subject, values):
        kind = selector.get("type")
        if kind == "Any":
            return True
        if subject.upper() in ("TRUE", "FALSE"):
            if kind == "Literal":
                holds = self.condition_name(selector["value"], values)
            elif kind == "Condition" and "operator" not in selector:
                holds = self.text_holds(selector["text"], values)
            else:
                raise NotChecked("a selector it does not evaluate", str(selector))
            return holds == (subject.upper() == "TRUE")
        # A selector's value is as written: a literal in its quotes.
        if kind in ("Literal", "Identifier"):
            return self.relation(subject, "eq", selector["value"], values)
        if kind == "Range":
            low = self.relation(subject, "ge", selector["start"], values)
            return low and self.relation(subject, "le", selector["end"], values)
        raise NotChecked("a selector it does not evaluate", str(selector))

    def arm_taken(self, values):
        statement = self.statement
        if isinstance(statement, IfStatement):
            return "THEN" if self.holds(statement.condition, values) else "ELSE"
        subjects = [s for s in statement.subjects]
        if not all(isinstance(s, str) for s in subjects):
            raise NotChecked("a computed subject")
        for n, clause in enumerate(statement.when_clauses, 1):
            if all(
                self.selector_matches(sel, subj, values) for sel, subj in zip(clause.selectors, subjects, strict=False)
            ):
                return f"WHEN_{n}"
        return "WHEN_OTHER" if statement.default_when else None


FIGURATIVE = {"SPACE": " ", "SPACES": " ", "ZERO": "0", "ZEROS": "0", "ZEROES": "0"}


def candidates(constraints, numeric):
    """Values worth trying for a field: each literal of its constraints, and what lies just beside it."""
    found = []
    for constraint in constraints:
        if constraint["op"] == "figurative":
            found.append(FIGURATIVE[constraint["values"][0]])
            continue
        for value in constraint["values"]:
            for part in re.split(r"\s+(?:THRU|THROUGH)\s+", value, flags=re.I):
                part = literal(part)
                if numeric:
                    base = number(part)
                    found += [base, base - 1, base + 1, base - Decimal("0.5"), base + Decimal("0.5")]
                else:
                    found += [part, part + "\x7f", part[:-1] + chr(max(ord(part[-1]) - 1, 32)) if part else " "]
    return found + ([Decimal(0), Decimal(99999)] if numeric else [" ", "~~~~~~~~"])


def satisfies(value, constraint, numeric):
    op, values = constraint["op"], constraint["values"]
    if op == "figurative":
        return (str(value).strip() == FIGURATIVE[values[0]].strip()) != constraint["negated"]
    if op == "in_set":
        return in_values(value, values, numeric)
    if op == "not_in_set":
        return not in_values(value, values, numeric)
    return compare(value, op, values[0], numeric)


def check_arm(decision, arm, constraints):
    """True when the values that satisfy the arm lead into it; None when it cannot be checked here."""
    by_item = {}
    for constraint in constraints:
        if constraint["op"] == "figurative":
            if constraint["values"][0] not in FIGURATIVE:
                raise NotChecked("a figurative constant it does not evaluate", constraint["values"][0])
        elif constraint["op"] not in MODELLED or constraint["negated"]:
            raise NotChecked("a constraint it does not evaluate", constraint["op"])
        field, _ = decision.item(qualified_reference(constraint["field"]))
        by_item.setdefault(field.spec.qualified_name, (field.spec, []))[1].append(constraint)
    fitting = {}
    for name, (spec, wanted) in by_item.items():
        numeric = is_numeric(spec)
        fits = [v for v in candidates(wanted, numeric) if all(satisfies(v, c, numeric) for c in wanted)]
        if not fits:
            raise NotChecked("no value that it tries satisfies the arm", name)
        fitting[name] = list(dict.fromkeys(fits))
    # Every value that satisfies the arm must lead into it, whatever the fields it leaves free hold.
    for picked in islice(product(*fitting.values()), 64):
        chosen = dict(zip(fitting, picked, strict=False))
        for numeric_free, text_free in [("0", " "), ("12345", "ZZZ")]:

            def values(spec, chosen=chosen, numeric_free=numeric_free, text_free=text_free):
                if spec.qualified_name in chosen:
                    return chosen[spec.qualified_name]
                return numeric_free if is_numeric(spec) else text_free

            if decision.arm_taken(values) != arm.split("#")[0]:
                return False
    return True


def qualified_reference(qualified_name):
    """A qualified name as a COBOL reference: `A.B.C` as `C OF B OF A`."""
    return " OF ".join(reversed(qualified_name.split(".")))


def decisions(program):
    """Each IF and EVALUATE of the program by the line and column of its branch id."""
    found = {}
    for statement in program.get_all_statements():
        if isinstance(statement, IfStatement | EvaluateStatement) and statement.location:
            found[(statement.location.line, statement.location.column)] = statement
    return found


def check_program(source, unchecked):
    """The (arm, confirmed) pairs of the arms of one program that can be checked; each arm that cannot adds
    its reason to `unchecked`."""
    program = parse_cobol(source).ast
    index = ProgramLayoutIndex(program)
    report = ConstraintExtractor().extract(program, index, EdgeCensusAnalyzer().analyze(program, index))
    statements = decisions(program)
    results = []
    for branch in report.to_dict()["branches"]:
        statement = statements.get((branch["line"], branch["column"]))
        if statement is None:
            continue
        decision = Decision(statement, index)
        for arm, constraints in branch["arms"].items():
            try:
                results.append((f"{branch['branch_id']} {arm}", check_arm(decision, arm, constraints)))
            except NotChecked as reason:
                unchecked[reason.why] += 1
    return results


def main(paths):
    checked = confirmed = 0
    unchecked = Counter()
    for path in map(Path, paths):
        files = [path] if path.is_file() else sorted(f for f in path.rglob("*") if f.suffix.lower() in SUFFIXES)
        for file in files:
            for arm, taken in check_program(file.read_bytes().decode("latin-1"), unchecked):
                checked += 1
                confirmed += taken
                if not taken:
                    print(f"{file.name}: {arm}: values made for the arm take another one")
    print(f"{checked} arms checked, {confirmed} confirmed, {sum(unchecked.values())} not checked")
    for why, count in unchecked.most_common():
        print(f"  {count} not checked: {why}")
    return 0 if checked == confirmed else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

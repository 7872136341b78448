"""The type stubs that the package ships: a checker accepts honest use and catches the common mistakes."""

import ast
import re
import subprocess
import sys
from fnmatch import fnmatch
from pathlib import Path

import fernwick
import pytest

pytest.importorskip("mypy")
SCRIPTS = Path(__file__).parent / "typing"
# A sanitized build is made without them.
has_stubs = pytest.mark.skipif(
    not Path(fernwick.__file__).with_name("__init__.pyi").exists(), reason="this build carries no type stubs"
)


@has_stubs
def test_the_checker_accepts_honest_use_and_names_each_mistake(tmp_path):
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "--cache-dir", str(tmp_path), "."],
        cwd=SCRIPTS, capture_output=True, text=True, timeout=300,
    )  # fmt: skip
    found = {}
    for line in done.stdout.splitlines():
        file, number, message = re.match(r"(\S+?):(\d+): error: (.*)", line).groups()
        found.setdefault((file, int(number)), []).append(message)
    wanted = {
        ("rejected.py", number + 1): text.removeprefix("# error: ")
        for number, text in enumerate((SCRIPTS / "rejected.py").read_text("utf-8").splitlines(), 1)
        if text.startswith("# error: ")
    }
    assert set(found) == set(wanted), done.stdout + done.stderr
    for place, expected in wanted.items():
        assert any(all(part in message for part in expected.split("; ")) for message in found[place]), found[place]


def test_the_accepted_script_runs():
    done = subprocess.run([sys.executable, str(SCRIPTS / "accepted.py")], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0 and "flowchart TD" in done.stdout, done.stderr


# The getters that return `Any`, or a type with `Any` in it, on purpose.
MEANT_ANY = {
    "*.to_dict": "a map form holds plain JSON values of every kind",
    "ASTNode.metadata": "parsers, analyses and callers annotate a node with values of any kind",
    "ASTNode.get_metadata": "the annotation, whatever was stored",
    "FileDescriptionClauseParser.parse_fd_clauses": "each clause's plain value, as the entry's map writes it",
    "ParseContext.host": "a caller may supply any object with the host's methods",
    "ParseContext.registry": "a caller may supply any object with a registry's `find_parser`",
    "ParseContext.parser": "a caller may supply any division parser",
    "IoVariationCoverage.tests": "the test entries of a pytest JSON report, as that report writes them",
    "VariantTally.test_results": "the test entries of a pytest JSON report, as that report writes them",
    "IoCoverageArtifact.metadata": "what the artifact's document holds there, as read",
}


def public_getters():
    """(`Class.member` or `function`, its return annotation) for each public property, method and function."""
    for stub in sorted(Path(fernwick.__file__).parent.rglob("*.pyi")):
        module = ast.parse(stub.read_text("utf-8"))
        scopes = [("", module), *((f"{node.name}.", node) for node in module.body if isinstance(node, ast.ClassDef))]
        for prefix, scope in scopes:
            for member in scope.body:
                if isinstance(member, ast.FunctionDef) and member.returns and not member.name.startswith("_"):
                    yield prefix + member.name, ast.unparse(member.returns)


@has_stubs
def test_no_getter_returns_any_that_is_not_meant():
    returning_any = {name for name, kind in public_getters() if re.search(r"\bAny\b", kind)}
    unmeant = {name for name in returning_any if not any(fnmatch(name, meant) for meant in MEANT_ANY)}
    assert not unmeant, sorted(unmeant)
    assert all(any(fnmatch(name, meant) for name in returning_any) for meant in MEANT_ANY), "a stale entry"

"""The type stubs that the package ships: a checker accepts honest use and catches the common mistakes."""

import re
import subprocess
import sys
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

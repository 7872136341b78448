"""The README's Python examples run, and print what it says they print."""

import re
import shlex
import shutil
import subprocess
import sys
import tomllib
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
README = (ROOT / "README.md").read_text("utf-8")
EXAMPLES = re.findall(r"```python\n(.*?)```\n(?:```text\n(.*?)```\n)?", README, re.S)


@pytest.mark.parametrize(("code", "output"), EXAMPLES, ids=[f"example {i + 1}" for i in range(len(EXAMPLES))])
def test_the_readme_examples(code, output, tmp_path):
    script = tmp_path / "example.py"
    script.write_text(code, "utf-8")
    done = subprocess.run([sys.executable, str(script)], cwd=ROOT, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    if output:
        assert done.stdout.rstrip("\n") == output.rstrip("\n")


WALKTHROUGH = re.search(r"```\n(\.venv/bin/pip install pytest-json-report\n.*?)```", README, re.S)[1].splitlines()
WRITTEN = re.compile(r"--json-report-file=(\S+)|--output (\S+)")


def test_the_coverage_walkthrough_writes_only_below_an_ignored_folder(tmp_path):
    ignored = {line.strip("/") for line in (ROOT / ".gitignore").read_text("utf-8").splitlines() if line.endswith("/")}
    written = [Path(next(filter(None, found))) for line in WALKTHROUGH for found in WRITTEN.findall(line)]
    assert len(written) == 3 and all(path.parts[0] in ignored and len(path.parts) > 1 for path in written), written
    pytest.importorskip("pytest_jsonreport")
    shutil.copytree(ROOT / "examples", tmp_path / "examples")
    for line in WALKTHROUGH[1:]:
        command = shlex.split(line.replace(".venv/bin/python", shlex.quote(sys.executable)))
        done = subprocess.run(command, cwd=tmp_path, capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, line + "\n" + done.stdout + done.stderr
    assert {path.name for path in tmp_path.iterdir()} - {"examples"} <= ignored
    assert all((tmp_path / path).is_file() for path in written)


def test_the_platforms_that_the_package_names_are_those_it_builds_on():
    classifiers = tomllib.loads((ROOT / "pyproject.toml").read_text("utf-8"))["project"]["classifiers"]
    systems = [name for name in classifiers if name.startswith("Operating System ::")]
    assert systems == ["Operating System :: POSIX :: Linux"]
    not_done = README.partition("## What Fernwick does not do")[2]
    assert "Windows" in not_done and "free-threaded" in not_done

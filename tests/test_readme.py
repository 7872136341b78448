"""The README's Python examples run, and print what it says they print."""

import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
EXAMPLES = re.findall(r"```python\n(.*?)```\n(?:```text\n(.*?)```\n)?", (ROOT / "README.md").read_text("utf-8"), re.S)


@pytest.mark.parametrize(("code", "output"), EXAMPLES, ids=[f"example {i + 1}" for i in range(len(EXAMPLES))])
def test_the_readme_examples(code, output, tmp_path):
    script = tmp_path / "example.py"
    script.write_text(code, "utf-8")
    done = subprocess.run([sys.executable, str(script)], cwd=ROOT, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    if output:
        assert done.stdout.rstrip("\n") == output.rstrip("\n")

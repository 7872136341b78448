import json
import subprocess
import sys
from types import SimpleNamespace

import pytest
from fernwick.cli import coverage


def variation(id, verb, status, tests=0, notes=None, qualifiers=""):
    return {"id": id, "verb": verb, "qualifiers": qualifiers, "status": status, "tests": [{}] * tests, "notes": notes}


ARTIFACT = {
    "variations": [
        variation("WRITE-SEQ", "WRITE", "gap", notes="x" * 31),
        variation("READ-SEQ-AT-END", "READ", "covered", 2, qualifiers="AT END", notes="y" * 30),
        variation("READ-SEQ-NOT-AT-END", "READ", "partial", 1, qualifiers="NOT AT END"),
        variation("READY-X", "READY", "unsupported"),
        variation("A" * 32, "READ", "covered"),
    ]
}


@pytest.fixture
def folder(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


def main(monkeypatch, capsys, *arguments):
    monkeypatch.setattr(sys, "argv", ["coverage", *arguments])
    status = coverage.main()
    return status, capsys.readouterr().out.splitlines()


def status(**options):
    return SimpleNamespace(
        **({"artifact": "io-coverage.json", "verb": None, "qualifier": None, "format": "table"} | options)
    )


def test_no_subcommand_prints_the_help(monkeypatch, capsys):
    code, lines = main(monkeypatch, capsys)
    assert code == 1
    assert "Fernwick IO Coverage Tools" in lines and "Commands" in "\n".join(lines)
    assert lines[-1] == "  python -m fernwick.cli.coverage render --input io-coverage.json --output report.md"


@pytest.mark.parametrize(
    "arguments",
    [["generate"], ["status", "--format", "xml"], ["render", "--input", "a", "--format", "html"], ["bogus"]],
)
def test_option_errors_exit_with_two(monkeypatch, capsys, arguments):
    with pytest.raises(SystemExit) as raised:
        main(monkeypatch, capsys, *arguments)
    assert raised.value.code == 2


def test_status_table(folder, capsys):
    (folder / "io-coverage.json").write_text(json.dumps(ARTIFACT), "utf-8")
    assert coverage.cmd_status(status(verb="read")) == 0
    lines = capsys.readouterr().out.splitlines()
    assert lines[:7] == ["IO Coverage Status", "=" * 80, "Total variations: 3", "  Covered: 2", "  Partial: 1",
                         "  Gaps:    0", ""]  # fmt: skip
    assert lines[7] == f"{'ID':30} {'Verb':8} {'Status':10} {'Tests':6} Notes" and len(lines[7]) == 63
    assert lines[9:] == [
        f"{'A' * 32} READ     ✓ covered  0      ",
        f"{'READ-SEQ-AT-END':30} READ     ✓ covered  2      {'y' * 30}",
        f"{'READ-SEQ-NOT-AT-END':30} READ     ~ partial  1      ",
    ]
    coverage.cmd_status(status(qualifier="end"))
    assert capsys.readouterr().out.count("AT-END") == 2
    coverage.cmd_status(status())
    out = capsys.readouterr().out
    assert f"{'WRITE-SEQ':30} WRITE    ✗ gap      0      {'x' * 27}..." in out
    assert "READY    ? unsupported" in out and "Total variations: 5" in out


def test_status_json_keeps_the_artifacts_order(folder, capsys):
    (folder / "io-coverage.json").write_text(json.dumps(ARTIFACT), "utf-8")
    assert coverage.cmd_status(status(format="json", verb="READ")) == 0
    out = capsys.readouterr().out
    summary = json.loads(out)
    assert [v["id"] for v in summary["filtered_variations"]] == ["READ-SEQ-AT-END", "READ-SEQ-NOT-AT-END", "A" * 32]
    assert (summary["count"], summary["covered"], summary["partial"], summary["gap"]) == (3, 2, 1, 0)
    assert out.endswith("}\n")


def test_status_paths_and_errors(folder, capsys):
    assert coverage.cmd_status(status()) == 1
    assert capsys.readouterr().out == "Error: io-coverage.json not found. Run 'generate' first.\n"
    (folder / "io-coverage.json").write_text("{}", "utf-8")
    assert coverage.cmd_status(status(artifact="./io-coverage.json")) == 0
    assert coverage.cmd_status(status(artifact="elsewhere.json", format="json")) == 0
    out = capsys.readouterr().out
    assert "Note: elsewhere.json not found; falling back to io-coverage.json\n{" in out
    (folder / "list.json").write_text("[]", "utf-8")
    (folder / "bad.json").write_text("{", "utf-8")
    for artifact, message in [
        ("list.json", "Error: list.json does not contain a coverage artifact object"),
        ("bad.json", "Error: bad.json is not valid JSON: "),
        ("", "Error: cannot read .: "),
    ]:
        assert coverage.cmd_status(status(artifact=artifact)) == 1
        assert capsys.readouterr().out.startswith(message)


def test_generate(folder, monkeypatch, capsys):
    (folder / "io-variation-catalog.csv").write_text("id,verb\nREAD-A,READ\nWRITE-B,WRITE\n", "utf-8")
    (folder / "r.json").write_text(json.dumps({"tests": [{"nodeid": "t::read-a", "outcome": "passed"}]}), "utf-8")
    (folder / "bad.json").write_text("{", "utf-8")
    assert main(monkeypatch, capsys, "generate", "--pytest-results", "r.json") == (
        0,
        ["Coverage artifact generated: io-coverage.json", "Coverage: 50.0%", "  Covered: 1/2", "  Gaps: 1"],
    )
    code, lines = main(monkeypatch, capsys, "generate", "--pytest-results", "bad.json")
    assert (code, len(lines), lines[0].startswith("Error: bad.json is not valid JSON: ")) == (1, 1, True)
    code, lines = main(monkeypatch, capsys, "generate", "--pytest-results", "gone.json")
    assert (code, lines) == (1, ["Error: Pytest results not found: gone.json"])


def test_validate_and_render_use_the_shipped_scripts(folder, monkeypatch, capsys):
    (folder / "io-variation-catalog.csv").write_text("id,verb,notes\nREAD-A,READ,caf\u00e9\n", "utf-8")
    (folder / "r.json").write_text(json.dumps({"tests": []}), "utf-8")
    main(monkeypatch, capsys, "generate", "--pytest-results", "r.json")
    assert main(monkeypatch, capsys, "validate", "--artifact", "io-coverage.json") == (
        0,
        ["✓ Artifact is valid: io-coverage.json"],
    )
    (folder / "broken.json").write_text(json.dumps({"summary": {"A": 1}, "variations": [{"id": "X"}]}), "utf-8")
    code, lines = main(monkeypatch, capsys, "validate", "--artifact", "broken.json")
    assert (code, lines[0], len(lines)) == (1, "✗ Validation errors in broken.json:", 4)
    code, lines = main(monkeypatch, capsys, "validate", "--artifact", "gone.json")
    assert (code, lines[1].startswith("  - cannot read gone.json")) == (1, True)

    code, lines = main(monkeypatch, capsys, "render", "--input", "io-coverage.json")
    assert code == 0 and "| READ-A | READ |" in "\n".join(lines)
    assert main(
        monkeypatch, capsys, "render", "--input", "io-coverage.json", "--format", "csv", "--output", "o.csv"
    ) == (
        0,
        ["Output written to: o.csv"],
    )
    assert (folder / "o.csv").read_text("utf-8").splitlines()[1] == "READ-A,READ,,,,gap,0,caf\u00e9"
    assert main(monkeypatch, capsys, "render", "--input", "io-coverage.json", "--format", "summary")[1][0].startswith(
        "IO coverage: 0.0% of 1 variations"
    )
    code, lines = main(monkeypatch, capsys, "render", "--input", "io-coverage.json", "--output", "no/dir/o.md")
    assert (code, len(lines), lines[0].startswith("Error: ")) == (1, 1, True)
    code, lines = main(monkeypatch, capsys, "render", "--input", "broken.txt")
    assert (code, lines[0].startswith("Error: ")) == (1, True)


def test_runs_as_a_program(folder):
    done = subprocess.run([sys.executable, "-m", "fernwick.cli.coverage", "status"], capture_output=True, text=True)
    assert (done.returncode, done.stdout) == (1, "Error: io-coverage.json not found. Run 'generate' first.\n")

"""Bad input to the coverage command lines is one plain message and the status 1, never a traceback, and a
failed write leaves the earlier file whole."""

import json
import locale
import os
import resource
import signal
import subprocess
import sys

import pytest
from fernwick.analysis import variant_tally
from fernwick.cli import coverage

DEEP = "[" * 100_000 + "]" * 100_000
# More digits than Python turns into an integer.
HUGE = '{"variations": [], "total_variations": ' + "1" * 5_000 + "}"


@pytest.fixture
def folder(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "io-variation-catalog.csv").write_text("id,verb\nREAD-A,READ\n", "utf-8")
    (tmp_path / "r.json").write_text(json.dumps({"tests": [{"nodeid": "t::read-a", "outcome": "passed"}]}), "utf-8")
    return tmp_path


def run(monkeypatch, capsys, program, *arguments):
    monkeypatch.setattr(sys, "argv", ["program", *arguments])
    code = program.main()
    return code, capsys.readouterr().out.splitlines()


def artifact(**variation):
    return json.dumps({"variations": [{"id": "READ-A", "verb": "READ", "status": "gap"} | variation]})


@pytest.mark.parametrize(
    ("files", "arguments", "message"),
    [
        ({"list.json": "[]"}, ["render", "--input", "list.json"], "list.json does not contain a coverage artifact"),
        ({"a.json": '{"variations": 5}'}, ["status", "--artifact", "a.json"], "'variations' must be a list of objects"),
        ({"a.json": '{"variations": [5]}'}, ["status", "--artifact", "a.json"], "variation 1 must be an object"),
        ({"a.json": artifact(tests=5)}, ["status", "--artifact", "a.json"], "'tests' of a number"),
        ({"a.json": artifact(tests=5)}, ["render", "--input", "a.json"], "'tests' of a number"),
        ({"a.json": b'{"variations": [], "x": "\xff"}'}, ["render", "--input", "a.json"], "not UTF-8"),
        ({"deep.json": DEEP}, ["status", "--artifact", "deep.json"], "deep.json is nested too deeply"),
        ({"deep.json": DEEP}, ["render", "--input", "deep.json"], "deep.json is nested too deeply"),
        ({"deep.json": DEEP}, ["generate", "--pytest-results", "deep.json"], "deep.json is nested too deeply"),
        ({"huge.json": HUGE}, ["status", "--artifact", "huge.json"], "huge.json is not valid JSON: Exceeds the limit"),
        ({"huge.json": HUGE}, ["render", "--input", "huge.json"], "Exceeds the limit (4300 digits)"),
        ({"huge.json": HUGE}, ["generate", "--pytest-results", "huge.json"], "Exceeds the limit (4300 digits)"),
        ({"dir/x": ""}, ["generate", "--pytest-results", "dir"], "Is a directory"),
        ({"dir/x": ""}, ["generate", "--pytest-results", "r.json", "--catalog", "dir"], "Is a directory"),
        ({"dir/x": ""}, ["generate", "--pytest-results", "r.json", "--output", "dir"], "Is a directory"),
        ({"file": ""}, ["generate", "--pytest-results", "r.json", "--output", "file/a.json"], "file"),
        pytest.param({}, ["generate", "--pytest-results", "r.json", "--output", "/proc/a.json"], "/proc",
                     marks=pytest.mark.skipif(not os.path.isdir("/proc/self"), reason="a folder nobody can write")),
        ({"big.csv": "id,verb\n" + "x" * 200_000 + ",READ\n"}, ["generate", "--pytest-results", "r.json",
         "--catalog", "big.csv"], "Catalog big.csv line 2: field larger than field limit"),
    ],
)  # fmt: skip
def test_a_plain_message_for_bad_input(folder, monkeypatch, capsys, files, arguments, message):
    for name, content in files.items():
        (folder / name).parent.mkdir(exist_ok=True)
        (folder / name).write_bytes(content if isinstance(content, bytes) else content.encode())
    code, lines = run(monkeypatch, capsys, coverage, *arguments)
    assert (code, len(lines)) == (1, 1), lines
    assert lines[0].startswith("Error: ") and message in lines[0], lines


@pytest.mark.parametrize(
    ("content", "message"),
    [(DEEP.encode(), "a.json is nested too deeply to read"), (b'{"x": "\xff"}', "a.json is not UTF-8 text: ")],
)
def test_validate_names_what_it_cannot_read(folder, monkeypatch, capsys, content, message):
    (folder / "a.json").write_bytes(content)
    code, lines = run(monkeypatch, capsys, coverage, "validate", "--artifact", "a.json")
    assert (code, lines[0], len(lines), lines[1].startswith(f"  - {message}")) == (
        1,
        "✗ Validation errors in a.json:",
        2,
        True,
    )


@pytest.mark.skipif(locale.getpreferredencoding(False).lower() not in ("utf-8", "utf8"), reason="reads as UTF-8")
def test_status_of_an_artifact_that_is_not_text(folder, monkeypatch, capsys):
    (folder / "a.json").write_bytes(b'{"variations": [], "x": "\xff"}')
    assert run(monkeypatch, capsys, coverage, "status", "--artifact", "a.json") == (
        1,
        ["Error: cannot read a.json: 'utf-8' codec can't decode byte 0xff in position 25: invalid start byte"],
    )


def test_the_reporter_program_names_a_missing_or_broken_file(folder, monkeypatch, capsys):
    assert run(monkeypatch, capsys, variant_tally, "--pytest-results", "gone.json") == (
        1,
        ["Error: Pytest results not found: gone.json"],
    )
    (folder / "list.json").write_text("[]", "utf-8")
    code, lines = run(monkeypatch, capsys, variant_tally, "--pytest-results", "x", "--validate-only", "--output",
                      "list.json")  # fmt: skip
    assert (code, lines) == (1, ["Error: list.json does not contain a coverage artifact object"])


@pytest.mark.parametrize(
    ("member", "message"),
    [
        ({"tests": 5}, "Variation READ-A has 'tests' of a number; it must be a list of objects"),
        ({"tests": [5]}, "Variation READ-A has 'tests' of a list; it must be a list of objects"),
        ({"verb": 5}, "Variation READ-A has 'verb' of a number; it must be text"),
        ({"notes": {}}, "Variation READ-A has 'notes' of an object; it must be text or null"),
        ({"id": [1]}, "Variation [1] has 'id' of a list; it must be text or a number"),
    ],
)
def test_validate_refuses_what_status_and_render_cannot_read(folder, monkeypatch, capsys, member, message):
    document = json.loads(artifact(**member)) | {"total_variations": 1, "summary": {"READ": 1}}
    (folder / "a.json").write_text(json.dumps(document), "utf-8")
    code, lines = run(monkeypatch, capsys, coverage, "validate", "--artifact", "a.json")
    assert (code, lines[1:]) == (1, [f"  - {message}"])
    assert run(monkeypatch, capsys, coverage, "status", "--artifact", "a.json")[0] == 1
    assert run(monkeypatch, capsys, coverage, "render", "--input", "a.json")[0] == 1


def test_a_numeric_id_is_read_everywhere(folder, monkeypatch, capsys):
    document = json.loads(artifact(id=7)) | {"total_variations": 1, "summary": {"READ": 1}}
    (folder / "a.json").write_text(json.dumps(document), "utf-8")
    assert run(monkeypatch, capsys, coverage, "validate", "--artifact", "a.json")[0] == 0
    code, lines = run(monkeypatch, capsys, coverage, "status", "--artifact", "a.json")
    assert code == 0 and any(line.startswith("7 ") for line in lines), lines
    code, lines = run(monkeypatch, capsys, coverage, "render", "--input", "a.json")
    assert code == 0 and "| 7 | READ |" in "\n".join(lines)


def test_no_nan_in_the_artifact(folder, monkeypatch, capsys):
    (folder / "r.json").write_text('{"tests": [{"nodeid": "t::read-a", "outcome": "passed", "duration": NaN}]}')
    assert run(monkeypatch, capsys, coverage, "generate", "--pytest-results", "r.json")[0] == 0
    text = (folder / "io-coverage.json").read_text("utf-8")
    assert "NaN" not in text and json.loads(text)["variations"][0]["tests"][0]["duration"] is None


def test_render_does_not_overwrite_its_input(folder, monkeypatch, capsys):
    run(monkeypatch, capsys, coverage, "generate", "--pytest-results", "r.json")
    before = (folder / "io-coverage.json").read_text("utf-8")
    for output in ["io-coverage.json", "./io-coverage.json", str(folder / "io-coverage.json")]:
        code, lines = run(monkeypatch, capsys, coverage, "render", "--input", "io-coverage.json", "--output", output)
        assert (code, len(lines), lines[0].startswith("Error: --output names the --input file")) == (1, 1, True)
    assert (folder / "io-coverage.json").read_text("utf-8") == before


@pytest.mark.parametrize(
    ("program", "arguments", "read"),
    [
        (coverage, ["generate", "--pytest-results", "r.json", "--output", "r.json"], "--pytest-results"),
        (coverage, ["generate", "--pytest-results", "r.json", "--output", "./r.json"], "--pytest-results"),
        (coverage, ["generate", "--pytest-results", "r.json", "--output", "{folder}/r.json"], "--pytest-results"),
        (coverage, ["generate", "--pytest-results", "r.json", "--output", "link.json"], "--pytest-results"),
        (coverage, ["generate", "--pytest-results", "r.json", "--output", "io-variation-catalog.csv"], "--catalog"),
        (coverage, ["generate", "--pytest-results", "r.json", "--catalog", "c.csv", "--output", "c.csv"], "--catalog"),
        (coverage, ["generate", "--pytest-results", "r.json", "--schema", "s.json", "--output", "s.json"], "--schema"),
        (coverage, ["render", "--input", "r.json", "--output", "link.json"], "--input"),
        (variant_tally, ["--pytest-results", "r.json", "--output", "r.json"], "--pytest-results"),
        (variant_tally, ["--pytest-results", "r.json", "--output", "{folder}/link.json"], "--pytest-results"),
        (variant_tally, ["--pytest-results", "r.json", "--output", "io-variation-catalog.csv"], "--catalog"),
    ],
)  # fmt: skip
def test_an_output_never_replaces_an_input(folder, monkeypatch, capsys, program, arguments, read):
    (folder / "link.json").symlink_to(folder / "r.json")
    files = {path: path.read_bytes() for path in folder.iterdir()}
    code, lines = run(monkeypatch, capsys, program, *(argument.format(folder=folder) for argument in arguments))
    assert (code, len(lines)) == (1, 1), lines
    assert lines[0].startswith(f"Error: --output names the {read} file ") and lines[0].endswith(" would replace")
    assert {path: path.read_bytes() for path in folder.iterdir()} == files


def limit_file_size():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))


@pytest.mark.parametrize(
    ("arguments", "target"),
    [
        (["generate", "--pytest-results", "r.json"], "io-coverage.json"),
        (["render", "--input", "full.json", "--output", "report.md"], "report.md"),
    ],
)
def test_a_failed_write_leaves_the_earlier_file_whole(folder, arguments, target):
    coverage_command = [sys.executable, "-m", "fernwick.cli.coverage"]
    subprocess.run([*coverage_command, "generate", "--pytest-results", "r.json", "--output", "full.json"], check=True)
    (folder / target).write_text("earlier", "utf-8")
    done = subprocess.run([*coverage_command, *arguments], capture_output=True, text=True, preexec_fn=limit_file_size)
    assert (done.returncode, done.stderr) == (1, "")
    assert done.stdout.startswith("Error: ") and "File too large" in done.stdout
    assert (folder / target).read_text("utf-8") == "earlier"
    # Nor is the half-written file left behind.
    assert sorted(os.listdir(folder)) == sorted(["full.json", "io-variation-catalog.csv", "r.json", target])

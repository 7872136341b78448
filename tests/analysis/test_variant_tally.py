import json
import re
import subprocess
import sys

import pytest
from fernwick.analysis.variant_tally import (
    CoverageStatus,
    IoCoverageArtifact,
    IoVariationCoverage,
    VariantTally,
)
from fernwick.analysis.variant_tally import TestType as Kind

HEADER = "id,verb,file_organization,access_mode,qualifiers,status,requires_fd_clauses,ibm_reference,notes\n"
ROWS = [
    "READ-SEQ-AT-END,READ,SEQUENTIAL,SEQUENTIAL,AT END,,true,SC27-1,\n",
    "READ-IDX-KEY,READ,INDEXED,RANDOM,INVALID KEY,,TRUE,SC27-2,keyed read\n",
    "WRITE-SEQ,WRITE,SEQUENTIAL,SEQUENTIAL,,,yes,SC27-3,\n",
    "OPEN-EXTEND,OPEN,SEQUENTIAL,SEQUENTIAL,EXTEND, Unsupported ,,SC27-4,caf\u00e9\n",
]


@pytest.fixture
def files(tmp_path, monkeypatch):
    """A catalog and a pytest JSON report in an otherwise empty working directory."""
    monkeypatch.chdir(tmp_path)
    (tmp_path / "catalog.csv").write_text(HEADER + "".join(ROWS), "utf-8")
    tests = [
        {"nodeid": "tests/io/test_read.py::test_read-seq-at-end", "outcome": "passed"},
        {"nodeid": "tests/contracts/test_read.py::test_READ-IDX-KEY", "outcome": "passed"},
        {"nodeid": "tests/integration/test_read.py::test_read-idx-key", "outcome": "failed"},
        {"nodeid": "tests/test_open.py::test_open-extend", "outcome": "passed"},
        {"nodeid": "tests/test_misc.py::test_nothing_to_see", "outcome": "passed"},
    ]
    (tmp_path / "results.json").write_text(json.dumps({"tests": tests}), "utf-8")
    return tmp_path


def test_enumerations_are_their_texts():
    assert [str(s) for s in CoverageStatus] == ["covered", "partial", "gap", "unsupported"]
    assert [str(t) for t in Kind] == ["unit", "contract", "integration"]
    assert CoverageStatus.COVERED == "covered"


def test_records():
    with pytest.raises(TypeError):
        IoVariationCoverage("ID", "READ", "SEQ", "SEQ", "", "PENDING", False)
    first, second = IoCoverageArtifact(), IoCoverageArtifact()
    first.summary["READ"] = 1
    assert second.summary == {}
    shown = first.to_dict()
    assert list(shown) == [
        "version", "generated_at", "parser_version", "total_variations", "covered_variations",
        "partial_variations", "gap_variations", "unsupported_variations", "coverage_percent", "variations",
        "summary", "metadata",
    ]  # fmt: skip
    shown["summary"]["WRITE"] = 2
    assert first.summary == {"READ": 1}
    assert IoCoverageArtifact(**{"total_variations": 3}).version == "1.0.0"
    with pytest.raises(TypeError):
        IoCoverageArtifact(**{"bogus": 1})


def test_catalog_loading(files):
    (files / "bom.csv").write_bytes(b"\xef\xbb\xbf" + (HEADER + ROWS[0]).encode())
    (files / "short.csv").write_text("verb,id,extra\nREAD,ID-1\n\n", "utf-8")
    tally = VariantTally(catalog_path="bom.csv")
    tally.load_catalog()
    tally.load_catalog()
    assert [v.variation_id for v in tally.variations] == ["READ-SEQ-AT-END"]
    tally.catalog_path = "short.csv"
    tally.load_catalog()
    [entry] = tally.variations
    assert (entry.variation_id, entry.verb, entry.status, entry.requires_fd, entry.notes) == (
        "ID-1",
        "READ",
        "PENDING",
        False,
        "",
    )
    tally.catalog_path = "catalog.csv"
    tally.load_catalog()
    assert [v.requires_fd for v in tally.variations] == [True, True, False, False]


def test_catalog_search_and_its_errors(files):
    tally = VariantTally()
    assert tally.catalog_path is None and tally.schema_path is None
    with pytest.raises(FileNotFoundError, match="^Catalog not found: None$"):
        tally.load_catalog()
    with pytest.raises(FileNotFoundError, match=re.escape("Searched: ['specs/001-io-variation-coverage/")):
        tally._find_catalog_path()
    (files / "io-variation-catalog.csv").write_text(HEADER, "utf-8")
    assert VariantTally(catalog_path="").catalog_path == "io-variation-catalog.csv"
    with pytest.raises(FileNotFoundError, match="Catalog not found: missing.csv"):
        VariantTally(catalog_path="missing.csv").load_catalog()


@pytest.mark.parametrize(
    ("test_id", "test_type", "variation"),
    [
        ("tests/Contracts/test_x.py::test_read-seq-fixed", "contract", "READ-SEQ-FIXED"),
        ("tests/integration/contracts/x::write-rel-2", "contract", "WRITE-REL"),
        ("tests\\integration\\x::open-seq-", "unit", "OPEN-SEQ"),
        ("a/integration\\x::reopen-file", "integration", "OPEN-FILE"),
        ("x::test_read_seq", "unit", None),
        ("x::close-a then read-b", "unit", "CLOSE-A"),
    ],
)
def test_classification_and_matching(test_id, test_type, variation):
    tally = VariantTally(catalog_path="none.csv")
    assert (tally._determine_test_type(test_id), tally._extract_io_variation(test_id)) == (test_type, variation)


def test_matching_falls_back_on_catalog_ids(files):
    (files / "ids.csv").write_text("id,verb\nlower,READ\nSORTIO,SORT\n", "utf-8")
    tally = VariantTally(catalog_path="ids.csv")
    tally.load_catalog()
    assert tally._extract_io_variation("test_sortio_works") == "SORTIO"
    assert tally._extract_io_variation("test_lower") is None


def test_results_loading(files):
    (files / "list.json").write_text("[]", "utf-8")
    (files / "bad.json").write_text('{"tests": [1]}', "utf-8")
    (files / "ids.json").write_text(
        json.dumps({"tests": [{"id": "", "nodeid": "read-a"}, {"id": "write-b", "status": None}]}), "utf-8"
    )
    tally = VariantTally(catalog_path="catalog.csv")
    for name, message in [
        ("list.json", "does not contain a pytest-results JSON object"),
        ("bad.json", "list.json|bad.json"),
    ]:
        with pytest.raises(ValueError, match=message):
            tally.load_pytest_results(name)
    with pytest.raises(FileNotFoundError, match="Pytest results not found: gone.json"):
        tally.load_pytest_results("gone.json")
    tally.load_pytest_results("ids.json")
    assert tally.test_results == {
        "WRITE-B": [
            {"test_id": "write-b", "test_type": "unit", "status": None, "duration": 0, "file_path": "",
             "line_number": None, "description": ""}
        ]
    }  # fmt: skip


def test_generation(files):
    tally = VariantTally(catalog_path="catalog.csv")
    tally.load_catalog()
    tally.load_pytest_results("results.json")
    artifact = tally.generate_artifact()
    statuses = {v["id"]: (v["status"], len(v["tests"]), v["last_tested"] is not None) for v in artifact.variations}
    assert statuses == {
        "READ-SEQ-AT-END": ("covered", 1, True),
        "READ-IDX-KEY": ("partial", 2, True),
        "WRITE-SEQ": ("gap", 0, False),
        "OPEN-EXTEND": ("unsupported", 1, False),
    }
    assert (artifact.covered_variations, artifact.partial_variations, artifact.gap_variations) == (1, 1, 1)
    assert (artifact.unsupported_variations, artifact.total_variations, artifact.coverage_percent) == (1, 4, 25.0)
    assert artifact.summary == {"READ": 2, "WRITE": 1, "OPEN": 1}
    assert artifact.metadata == {"catalog_path": "catalog.csv", "schema_path": None, "generator": "VariantTally"}
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?Z", artifact.generated_at)
    assert tally.validate_artifact(artifact) == []


@pytest.mark.parametrize(
    ("covered", "total", "percent"), [(1, 800, 0.12), (3, 800, 0.38), (2, 3, 66.67), (29, 100, 29.0)]
)
def test_percent_rounds_the_binary_value_half_to_even(files, covered, total, percent):
    rows = [f"READ-R-{'A' * (i + 1)},READ\n" for i in range(total)]
    (files / "many.csv").write_text("id,verb\n" + "".join(rows), "utf-8")
    tests = [{"nodeid": f"read-r-{'a' * (i + 1)}", "outcome": "passed"} for i in range(covered)]
    (files / "many.json").write_text(json.dumps({"tests": tests}), "utf-8")
    result = VariantTally(catalog_path="many.csv").generate_report("many.json", "out.json")
    assert result["coverage_percent"] == percent


def test_validation_messages():
    artifact = IoCoverageArtifact(
        generated_at="2026-01-01T00:00:00+00:00",
        total_variations=-1,
        coverage_percent=100.01,
        variations=[
            {},
            {"id": "", "verb": "READ", "status": "COVERED"},
            {"id": 7, "verb": "X", "status": "gap"},
            {"id": True, "verb": "X", "status": "gap"},
        ],
        summary={"READ": 1},
    )
    assert VariantTally(catalog_path="x").validate_artifact(artifact) == [
        "generated_at should end with 'Z' (ISO 8601 UTC)",
        "total_variations cannot be negative",
        "coverage_percent must be between 0 and 100",
        "Variation missing required 'id' field",
        "Variation unknown missing 'verb'",
        "Variation unknown has invalid status: None. Must be one of: ['covered', 'partial', 'gap', 'unsupported']",
        "Variation missing required 'id' field",
        "Variation  has invalid status: COVERED. Must be one of: ['covered', 'partial', 'gap', 'unsupported']",
        # A number is an id, shown in decimal; true is none that the tables could show.
        "Variation True has 'id' of a boolean; it must be text or a number",
        "Summary count (1) does not match total_variations (-1)",
    ]
    assert VariantTally(catalog_path="x").validate_artifact(IoCoverageArtifact(coverage_percent=100.0)) == []


def test_saved_document_and_report(files):
    (files / "old").mkdir()
    (files / "old/a.json").write_text("earlier", "utf-8")
    tally = VariantTally(catalog_path="catalog.csv")
    with pytest.raises(FileNotFoundError):
        tally.generate_report("gone.json", "old/a.json")
    assert (files / "old/a.json").read_text("utf-8") == "earlier"
    result = tally.generate_report("results.json", "deep/er/a.json")
    assert list(result) == [
        "success", "output_path", "coverage_percent", "covered_variations", "total_variations", "gap_variations",
        "validation_errors",
    ]  # fmt: skip
    text = (files / "deep/er/a.json").read_text("utf-8")
    assert text.isascii() and not text.endswith("\n") and "caf\\u00e9" in text
    assert text.startswith('{\n  "version": "1.0.0",\n  "generated_at": "')
    assert json.loads(text)["coverage_percent"] == 25.0


def run(*arguments, cwd):
    return subprocess.run(
        [sys.executable, "-m", "fernwick.analysis.variant_tally", *arguments], cwd=cwd, capture_output=True, text=True
    )


def test_the_reporter_program(files):
    done = run("--pytest-results", "results.json", "--catalog", "catalog.csv", cwd=files)
    assert (done.returncode, done.stdout.splitlines()) == (
        0,
        ["Coverage report generated: io-coverage.json", "Coverage: 25.0%", "  Covered: 1/4", "  Gaps: 1"],
    )
    assert run("--pytest-results", "x", "--validate-only", cwd=files).stdout == "Artifact is valid!\n"
    (files / "bad.json").write_text(json.dumps({"summary": {"A": 2}}), "utf-8")
    invalid = run("--pytest-results", "x", "--validate-only", "--output", "bad.json", cwd=files)
    assert (invalid.returncode, invalid.stdout.splitlines()[0]) == (1, "Validation errors (1):")
    missing = run("--pytest-results", "x", "--validate-only", "--output", "none.json", cwd=files)
    assert (missing.returncode, missing.stdout) == (1, "Error: Artifact not found: none.json\n")
    assert run("--validate-only", cwd=files).returncode == 2
    (files / "empty.csv").write_text("id,verb\n,READ\n", "utf-8")
    failed = run("--pytest-results", "results.json", "--catalog", "empty.csv", "--output", "e.json", cwd=files)
    assert (failed.returncode, failed.stdout.splitlines()[:2]) == (
        1,
        ["Report generation failed:", "  - Variation missing required 'id' field"],
    )
    assert (files / "e.json").exists()

import os
import pickle

import pytest
from fernwick.preprocess import (
    CopybookLocator,
    CopybookNotFoundError,
    CopybookSearchPath,
    CopybookSizeExceededError,
    PathTraversalError,
)
from fernwick.preprocess.copybook_locator import (
    _on_disk_casing,
    find_copybook_file,
    get_available_copybooks,
    normalize_path,
    suggest_similar_copybooks,
    validate_path_within_directory,
)


@pytest.fixture
def tree(tmp_path, monkeypatch):
    """copy/ with members and a library, other/ beside it; the working directory is tmp_path."""
    monkeypatch.chdir(tmp_path)
    for name in [
        "copy/EMPLOYEE.cpy",
        "copy/PAYROLL.bak",
        "copy/PAYROLL.cpy",
        "copy/LIB1/EMPLOYEE",
        "other/EMPLOYEE.cpy",
    ]:
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text("       01 X PIC X.\n")
    return tmp_path


def settings(*directories, **options):
    return CopybookSearchPath(directories=list(directories), **options)


def test_settings_defaults_are_per_record():
    first, second = CopybookSearchPath(), CopybookSearchPath()
    first.extensions.append(".txt")
    assert second.extensions == [".cpy", ".CPY", ".cbl", ".CBL", ".cob", ".COB", ""]
    assert (second.case_sensitive, second.max_file_size, second.directories) == (False, 10 * 1024 * 1024, [])


@pytest.mark.parametrize(
    ("path", "normal"), [("a/./b//c/", "a/b/c"), ("", "."), ("a\\b", "a\\b"), ("../x/../y", "../x/../y")]
)
def test_normalize_path_is_lexical(path, normal):
    assert normalize_path(path) == normal


@pytest.mark.parametrize("path", ["../etc/passwd", "sub/../X", "sub\\..\\X"])
def test_parent_segments_are_refused_before_the_disk_is_read(path):
    with pytest.raises(PathTraversalError) as raised:
        validate_path_within_directory(path, "/nowhere")
    assert (raised.value.args, raised.value.path, raised.value.message) == ((path,), path, None)


def test_containment_is_by_whole_segments(tree):
    (tree / "copy2").mkdir()
    assert validate_path_within_directory("copy", "copy") is True
    assert validate_path_within_directory("copy/.../x", "copy") is True
    with pytest.raises(PathTraversalError, match="^Resolved path '.*copy2' is outside search directory") as raised:
        validate_path_within_directory("copy2", "copy")
    assert isinstance(raised.value.__cause__, ValueError)
    with pytest.raises(PathTraversalError, match="^Path validation failed: "):
        validate_path_within_directory("copy/a\0b", "copy")


def test_search_order_library_then_directory_then_next_directory(tree):
    config = settings("copy", "other")
    assert find_copybook_file("employee", config) == str(tree / "copy/EMPLOYEE.cpy")
    assert find_copybook_file("EMPLOYEE", config, "LIB1") == str(tree / "copy/LIB1/EMPLOYEE")
    assert find_copybook_file("EMPLOYEE", config, "") == str(tree / "copy/EMPLOYEE.cpy")
    assert find_copybook_file("EMPLOYEE", settings("nowhere", "other")) == str(tree / "other/EMPLOYEE.cpy")
    with pytest.raises(CopybookNotFoundError):
        find_copybook_file("employee", settings("copy", case_sensitive=True, extensions=[".cpy"]))


def test_a_configured_parent_directory_is_no_traversal(tree, monkeypatch):
    monkeypatch.chdir(tree / "other")
    assert find_copybook_file("PAYROLL", settings("../copy")) == str(tree / "copy/PAYROLL.cpy")


@pytest.mark.parametrize(("member", "library"), [("../other/EMPLOYEE", None), ("EMPLOYEE", "../other")])
def test_names_from_the_source_cannot_climb(tree, member, library):
    with pytest.raises(PathTraversalError):
        find_copybook_file(member, settings("copy"), library)


def test_absolute_names_and_links_cannot_leave_the_directories(tree):
    os.symlink(tree / "other/EMPLOYEE.cpy", tree / "copy/LEAK.cpy")
    with pytest.raises(PathTraversalError, match="Resolved path"):
        find_copybook_file(str(tree / "other/EMPLOYEE.cpy"), settings("copy"))
    with pytest.raises(PathTraversalError, match="Resolved path"):
        find_copybook_file("LEAK", settings("copy"))
    with pytest.raises(PathTraversalError, match="Resolved path"):
        CopybookLocator(settings("copy")).resolve("LEAK")
    # A link into another configured directory is fine.
    assert CopybookLocator(settings("copy", "other")).resolve("LEAK") == str(tree / "copy/LEAK.cpy")


def test_size_limit_is_inclusive(tree):
    size = (tree / "copy/EMPLOYEE.cpy").stat().st_size
    assert find_copybook_file("EMPLOYEE", settings("copy", max_file_size=size))
    for resolve in (lambda c: find_copybook_file("EMPLOYEE", c), lambda c: CopybookLocator(c).resolve("EMPLOYEE")):
        with pytest.raises(CopybookSizeExceededError) as raised:
            resolve(settings("copy", max_file_size=size - 1))
        assert (raised.value.file_size, raised.value.max_file_size) == (size, size - 1)


def test_listing_and_suggestions(tree):
    (tree / "copy/A.B.cpy").write_text("")
    (tree / "copy/README.md").write_text("")
    assert get_available_copybooks(settings("copy", "copy", "nowhere", extensions=[".cpy"])) == [
        "A.B",
        "EMPLOYEE",
        "PAYROLL",
    ]
    assert "README" in get_available_copybooks(settings("copy", extensions=[""]))
    assert suggest_similar_copybooks("EMPLOYE", settings("copy")) == ["EMPLOYEE"]
    assert suggest_similar_copybooks("ZZZZ", settings("copy")) == []
    with pytest.raises(CopybookNotFoundError) as raised:
        find_copybook_file("EMPLOYE", settings("copy"))
    error = raised.value
    assert (error.member_name, error.search_dirs, error.suggestions) == ("EMPLOYE", ["copy"], ["EMPLOYEE"])
    assert "did you mean 'EMPLOYEE'" in str(error)


def test_on_disk_casing(tree):
    assert _on_disk_casing(str(tree / "copy/employee.CPY")) == str(tree / "copy/EMPLOYEE.cpy")
    assert _on_disk_casing(str(tree / "nowhere/X")) == str(tree / "nowhere/X")


def test_exceptions_survive_pickling():
    for error in [
        PathTraversalError("a/../b"),
        PathTraversalError("x", "why"),
        CopybookSizeExceededError("x", 11, 10),
        CopybookNotFoundError("EMP", ["copy"], ["EMPLOYEE"]),
    ]:
        copy = pickle.loads(pickle.dumps(error))
        assert (type(copy), copy.args, str(copy), vars(copy)) == (type(error), error.args, str(error), vars(error))


class TestLocator:
    def test_the_cache_answers_without_the_disk(self, tree):
        locator = CopybookLocator(settings("copy"))
        first = locator.resolve("EMPLOYEE")
        (tree / "copy/EMPLOYEE.cpy").unlink()
        assert locator.resolve("EMPLOYEE") == locator.resolve("EMPLOYEE", "") == first
        assert list(locator._resolution_cache) == ["EMPLOYEE::"]

    def test_an_own_name_outranks_another_files_stem(self, tree):
        # PAYROLL.bak is listed first or not, PAYROLL.cpy must win.
        (tree / "copy/PAYROLL").unlink(missing_ok=True)
        assert CopybookLocator(settings("copy")).resolve("payroll") == str(tree / "copy/PAYROLL.cpy")
        (tree / "copy/NOTES.bak").write_text("")
        assert CopybookLocator(settings("copy")).resolve("NOTES") == str(tree / "copy/NOTES.bak")

    @pytest.mark.parametrize(
        ("directories", "found"),
        [
            # An earlier directory wins; within one, the member's own name comes before it with an extension.
            (("copy", "other"), ["copy/EMPLOYEE.cpy", "copy/PAYROLL"]),
            (("other", "copy"), ["other/EMPLOYEE", "copy/PAYROLL"]),
        ],
    )
    def test_the_index_finds_what_the_search_finds(self, tree, directories, found):
        (tree / "other/EMPLOYEE").write_text("")
        (tree / "copy/PAYROLL").write_text("")
        config = settings(*directories, extensions=[".cpy", ".cbl", ""])
        locator = CopybookLocator(config)
        for member, path in zip(["EMPLOYEE", "PAYROLL"], found, strict=False):
            assert locator.resolve(member) == find_copybook_file(member, config) == str(tree / path)

    def test_index_keys_and_case(self, tree):
        (tree / "copy/README.md").write_text("")
        locator = CopybookLocator(settings("copy"))
        assert locator.resolve("readme") == str(tree / "copy/README.md")
        assert {"EMPLOYEE", "EMPLOYEE.CPY", "README.MD"} <= set(locator._dir_index)
        strict = CopybookLocator(settings("copy", case_sensitive=True))
        with pytest.raises(CopybookNotFoundError):
            strict.resolve("employee")

    def test_library_calls_skip_the_index(self, tree):
        locator = CopybookLocator(settings("copy"))
        assert locator.resolve("EMPLOYEE", "LIB1") == str(tree / "copy/LIB1/EMPLOYEE")
        assert locator._dir_index is None
        assert locator.resolve("EMPLOYEE") == str(tree / "copy/EMPLOYEE.cpy")

    def test_no_directories(self):
        locator = CopybookLocator(settings())
        with pytest.raises(CopybookNotFoundError) as raised:
            locator.resolve("X")
        assert raised.value.suggestions == []
        with pytest.raises(PathTraversalError, match="not within any configured search directory"):
            locator._validate_indexed_result("/x")

    def test_passes_through_to_the_functions(self, tree):
        locator = CopybookLocator(settings("copy"))
        assert locator.list_available() == ["EMPLOYEE", "PAYROLL"]
        assert locator.get_suggestions("PAYROL") == ["PAYROLL"]
        assert locator.normalize("a//b") == "a/b"
        assert locator.validate("copy/X", "copy") is True

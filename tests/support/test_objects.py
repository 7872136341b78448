"""Nodes and records behave as Python objects do, whatever is done to them."""

import contextlib
import copy
import gc
import importlib
import itertools
import pickle
import pkgutil
import subprocess
import sys
import threading
import weakref

import fernwick
import pytest
from cobol import source
from fernwick import parse_cobol
from fernwick.models.data_items import PictureClause
from fernwick.models.node_core import ASTNode, ASTValidator, SourceLocation
from fernwick.models.statements import CallParameter, CobolStatement, IfStatement, IOCloseStatement
from trees import HERE, Node, program_of, statement


@pytest.mark.parametrize("record", [SourceLocation(1, 2, 3), CallParameter("A", "VALUE"), PictureClause("X")])
def test_records_copy_and_pickle(record):
    assert pickle.loads(pickle.dumps(record)) == copy.copy(record) == copy.deepcopy(record) == record


def test_record_constructors_check_their_arguments():
    for arguments, keywords in [
        ((), {}),
        ((1,), {}),
        (("A", "B", "C"), {}),
        (("A",), {"name": "B"}),
        (("A",), {"x": 1}),
    ]:
        with pytest.raises(TypeError):
            CallParameter(*arguments, **keywords)
    assert len({PictureClause("X"), PictureClause(pattern="X")}) == 1
    with pytest.raises(AttributeError):
        PictureClause("X").pattern = "9"


def test_cycles_are_collected():
    root, child = statement("A"), Node()
    root.add_child(child)
    child.set_metadata("root", root)
    root.me = root
    alive = weakref.ref(root)
    del root, child
    gc.collect()
    assert alive() is None


class Held:
    pass


@pytest.mark.parametrize("make", [lambda: parse_cobol(source("MAIN. STOP RUN.")).ast, lambda: statement("A")])
def test_a_node_frees_its_attributes_and_clears_its_weak_references(make):
    node = make()
    node.held = Held()
    attribute, called = weakref.ref(node.held), []
    alive = weakref.ref(node, called.append)
    del node
    gc.collect()
    assert (alive(), attribute(), called) == (None, None, [alive])


def test_a_held_node_keeps_its_tree():
    listed, dropped = Node(), Node()
    parent = Node("P", listed, dropped)
    parent.remove_child(dropped)
    watcher = weakref.ref(parent)
    del parent
    gc.collect()
    assert (listed.parent.node_type, listed.get_root() is watcher(), dropped.parent) == ("P", True, None)
    # The cycle of parent and children goes with the last holder.
    del listed
    gc.collect()
    assert watcher() is None


def test_a_statement_keeps_its_program():
    statement = parse_cobol(source("MAIN. DISPLAY 'A'.")).ast.get_all_statements()[0]
    gc.collect()
    assert (statement.division_name, statement.section_name) == ("PROCEDURE", "MAIN")
    assert statement.get_root().program_name == "SAMPLE" and statement.parent.paragraph_name == "MAIN"


@pytest.mark.filterwarnings("ignore:nanobind")
def test_half_built_nodes_are_refused():
    class Lazy(CobolStatement):
        def __init__(self):
            pass

    class Skipping(CobolStatement):
        def __init__(self):
            ASTNode.__init__(self, "Statement", HERE)

    for misuse in (
        lambda: Lazy().operands,
        lambda: Lazy().to_dict(),
        lambda: Node().add_child(Lazy()),
        Skipping,
    ):
        with pytest.raises(TypeError):
            misuse()


def test_tampering_with_children_gives_an_exception():
    node = Node()
    node.children.append("stranger")
    with pytest.raises(TypeError):
        node.find_all_by_type("X")
    node.children[:] = [node]
    for walk in (node.traverse_depth_first, node.traverse_breadth_first):
        with pytest.raises(RecursionError):
            list(walk())
    with pytest.raises(RecursionError):
        node.equals(node)


def test_a_list_may_change_during_a_walk():
    root = Node("R", *(Node("A", Node("B")) for _ in range(5)))
    visited = 0
    for _ in root.traverse_depth_first():
        visited += 1
        if visited == 2:
            root.children.clear()
    assert visited == 3


def test_a_very_deep_tree():
    top = bottom = IfStatement(HERE)
    for _ in range(100_000):
        bottom.add_then_statement(bottom := IfStatement(HERE))
    program = program_of(top)
    assert len(program.get_all_statements()) == len(program.find_all_by_type("IfStatement")) == 100_001
    assert len(program.get_statements_in_division("PROCEDURE")) == 100_001
    assert bottom.get_root() is program and bottom.section_name == "MAIN" and top.equals(top)
    for recursive in (program.to_dict, lambda: ASTValidator().validate(program)):
        with pytest.raises(RecursionError):
            recursive()


def test_a_deep_tree_is_freed_in_a_small_thread_and_nothing_leaks_at_exit():
    script = """if True:
        import threading
        from fernwick.models.statements import IfStatement

        def build():
            node = IfStatement(None)
            for _ in range(100_000):
                node, below = IfStatement(None), node
                node.add_then_statement(below)

        threading.stack_size(256 * 1024)
        threading.Thread(target=build).start()
        kept = IfStatement(None)
        kept.set_metadata("me", kept)
    """
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert (done.returncode, done.stderr) == (0, "")


def bound_classes():
    """Every class that the package defines in C++, by its dotted name."""
    found = {}
    for module in pkgutil.walk_packages(fernwick.__path__, "fernwick."):
        if module.name.endswith(("__main__", "libfernwick")):
            continue
        for value in vars(importlib.import_module(module.name)).values():
            if isinstance(value, type) and type(value).__module__ == "nanobind":
                found[f"{value.__module__}.{value.__qualname__}"] = value
    return dict(sorted(found.items()))


def made(kind):
    """An instance built from the first arguments that the constructor takes, or None."""
    samples = ["A", 1, HERE]
    for count in range(5):
        for arguments in itertools.product(samples, repeat=count):
            try:
                return kind(*arguments)
            except Exception:
                continue
    return None


def test_an_instance_keeps_its_class():
    kinds = bound_classes()
    assert len(kinds) > 150
    changed = []
    for kind, other in itertools.permutations(kinds.values(), 2):
        try:
            instance = kind.__new__(kind)
        except TypeError:  # Abstract.
            continue
        # By assignment, and by the setter of `object` itself.
        for assign in (setattr, object.__setattr__):
            try:
                assign(instance, "__class__", other)
                changed.append((kind.__name__, other.__name__))
            except TypeError:
                pass
    assert changed == []

    class Closing(IOCloseStatement):
        pass

    close = IOCloseStatement(HERE)
    close.__class__ = Closing
    close.__class__ = IOCloseStatement
    assert type(close) is IOCloseStatement and close.to_dict()["node_type"] == "Statement"


def test_a_record_that_holds_itself():
    """A list field that holds its own record, for every record and node that can be built with simple
    arguments: its map is refused, never the process ended. In a small thread, which is soon too deep."""
    tried = []
    previous = threading.stack_size(256 * 1024)
    try:
        thread = threading.Thread(target=lambda: tried.append(try_records_that_hold_themselves()))
        thread.start()
    finally:
        threading.stack_size(previous)
    thread.join()
    assert tried and tried[0] > 200, tried


def try_records_that_hold_themselves():
    tried = 0
    for kind in bound_classes().values():
        instance = made(kind) if hasattr(kind, "to_dict") else None
        for name in dir(instance) if instance is not None else ():
            value = getattr(instance, name, None)
            if name.startswith("__") or type(value) is not list:
                continue
            value.append(instance)
            tried += 1
            with contextlib.suppress(RecursionError, TypeError):
                instance.to_dict()
            assert repr(instance) and instance == instance
            value.pop()
    return tried

import gc
import json
import weakref

import pytest
from fernwick.models.node_core import ASTNode, ASTValidator, SourceLocation, ValidationResult
from trees import HERE, Node, types


def test_location_is_a_value():
    assert SourceLocation(12, 8) == SourceLocation(column=8, line=12) != SourceLocation(12, 8, 3)
    assert SourceLocation(12, 8) != {"line": 12, "column": 8}
    assert SourceLocation(12, 8).to_dict() == {"line": 12, "column": 8}
    assert SourceLocation(12, 8, 0).to_dict() == {"line": 12, "column": 8, "length": 0}
    assert str(SourceLocation(12, 8, 0)) == "Line 12, Column 8 (length 0)"
    assert repr(SourceLocation(12, 8)) == "SourceLocation(line=12, column=8, length=None)"
    with pytest.raises(TypeError):
        hash(HERE)
    with pytest.raises(AttributeError):
        HERE.file = "x"


def test_a_node_class_needs_to_dict():
    class Mapless(ASTNode):
        pass

    for kind in (ASTNode, Mapless):
        with pytest.raises(TypeError, match="to_dict"):
            kind("X", HERE)


def test_adding_moves_a_node_and_removing_keeps_its_subtree():
    a, b = Node("A", Node("A1")), Node("B")
    old, new = Node("Old", a, b), Node("New")
    children = old.children
    old.add_child(a)
    assert children is old.children and types(children) == ["B", "A"]
    new.add_child(child=a)
    assert (types(old.children), a.parent) == (["B"], new)
    assert not old.remove_child(a) and a.parent is new
    assert new.remove_child(a) and a.parent is None and types(a.children) == ["A1"]
    assert [old.get_child_at(i) for i in (-1, 0, 1, 10**30)] == [None, b, None, None]


def test_a_node_cannot_go_beneath_itself():
    leaf = Node("Leaf")
    middle = Node("Middle", leaf)
    root = Node("Root", middle)
    for parent, child in ((leaf, leaf), (leaf, middle), (leaf, root)):
        with pytest.raises(ValueError, match="beneath itself"):
            parent.add_child(child)
    assert leaf.get_path_from_root() == [root, middle, leaf] and leaf.get_root() is root


def test_walks_are_ordered_and_lazy():
    root = Node("R", Node("A", Node("A1")), Node("B"))
    assert types(root.traverse_depth_first()) == ["R", "A", "A1", "B"]
    assert types(root.traverse_breadth_first()) == ["R", "A", "B", "A1"]
    for walk in (root.traverse_depth_first(), root.traverse_breadth_first()):
        next(walk).add_child(late := Node("Late"))
        assert late in list(walk)


def test_walks_end_at_a_cycle():
    node = Node("N", Node("A"))
    node.children.extend([node, node])
    for walk in (node.traverse_depth_first, node.traverse_breadth_first):
        with pytest.raises(RecursionError):
            list(walk())
    shared = Node("S")
    dag = Node("R", Node("A", shared), Node("B"))
    dag.children[1].children.append(shared)
    assert types(dag.traverse_breadth_first()) == ["R", "A", "B", "S", "S"]


def test_a_walk_kept_in_a_node_is_collected():
    kept = []
    for walk in ("traverse_depth_first", "traverse_breadth_first"):
        for started in (False, True):
            node = Node("N", Node("A"))
            iterator = getattr(node, walk)()
            if started:
                next(iterator)
            node.set_metadata("walk", iterator)
            kept.append(weakref.ref(node))
    del node, iterator
    gc.collect()
    assert [ref() for ref in kept] == [None] * 4


def test_type_queries_are_cached_until_the_subtree_changes():
    inner = Node("A")
    root = Node("R", Node("B", inner))
    found = root.find_all_by_type("A")
    assert found == [inner] and root.find_all_by_type("A") is found
    for count in (2, 3):
        inner.add_child(Node("A"))
        assert len(root.find_all_by_type("A")) == count
    assert found == [inner]
    assert len(root.find_all_by_type("Node")) == 5
    assert root.find_all_by_type("ASTNode") == root.get_children_by_type("Node") == []
    assert root.find_first_by_type("A") is inner and root.find_first_by_type("a") is None


def test_context_comes_from_the_nearest_node_that_has_one():
    leaf = Node()
    middle = Node("Middle", leaf)
    root = Node("Root", middle)
    assert leaf.get_division_context() == {"division": None, "section": None}
    root.set_division_context("DATA", "FILE")
    middle.set_division_context("", "LINKAGE")
    assert leaf.get_division_context() == {"division": "DATA", "section": "LINKAGE"}
    middle._own_division_name = ""
    assert leaf.division_name == ""


def test_overrides_are_used():
    class Closed(Node):
        division_name = property(lambda self: "OWN")

        def traverse_depth_first(self):
            yield self

        def _matches_type(self, node_type):
            return node_type == "Anything"

        def equals(self, other):
            return True

        def remove_child(self, child):
            self.set_metadata("lost", child)
            return super().remove_child(child)

    hidden = Node("Hidden")
    closed = Closed("Closed", hidden)
    root = Node("R", closed, Node("B"))
    assert types(root.traverse_depth_first()) == ["R", "Closed", "B"]
    assert root.find_all_by_type("Anything") == [closed] and hidden.division_name == "OWN"
    assert root.equals(Node("R", Node("Other"), Node("B"))) and not root.equals(Node("R", Node(), Node("C")))
    root.add_child(hidden)
    assert closed.metadata == {"lost": hidden}


def test_metadata_text_and_json():
    node = Node("É")
    node.set_metadata("key", None)
    assert node.has_metadata("key") and node.get_metadata("key", 1) is None and node.get_metadata("x", 1) == 1
    assert str(node) == "É at Line 1, Column 8"
    assert repr(node) == "Node(type=É, location=Line 1, Column 8, children=0)"
    assert node.to_json() == '{"node_type": "\\u00c9", "children": []}'
    assert node.to_json(indent=2) == json.dumps(node.to_dict(), indent=2)


def test_validator_reports_in_pre_order_and_can_be_extended():
    class Strict(ASTValidator):
        def _validate_node(self, node, result):
            result.add_warning(node.node_type)
            super()._validate_node(node, result)

    child = Node("")
    root = Node(None, child, Node("Fine"))
    result = Strict().validate(root)
    assert result.errors == [f"Node missing node_type: Node@{id(node)}" for node in (root, child)]
    assert result.warnings == [None, "", "Fine"] and not result.is_valid
    assert ValidationResult().to_dict() == {"is_valid": True, "errors": [], "warnings": []}
    with pytest.raises(AttributeError):
        ASTValidator().validate(None)

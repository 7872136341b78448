"""Writes the type stubs of an installed package. Usage: generate_stubs.py PREFIX MODULE...

nanobind's generator writes each stub, told by the pattern file `stubs.patterns` beside this script what the
bindings cannot say. What no pattern can say in general is done here, on the generator's own hooks: a
record's constructor takes what its fields hold, an exception names the attributes of its instances, and a
class without a hash says so in the form that type checkers accept.
"""

import ast
import re
import sys
from importlib import import_module
from pathlib import Path

from nanobind.stubgen import ReplacePattern, StubGen, load_pattern_file

PATTERNS = Path(__file__).with_name("stubs.patterns")


class Stubs(StubGen):
    def __init__(self, module, patterns):
        super().__init__(module, patterns=patterns)
        self.field_types: dict[str, str] = {}

    def put_type(self, tp, name):
        outer, self.field_types = self.field_types, {}
        if name == tp.__name__:  # Not an alias of a class defined elsewhere.
            self.field_types = {
                attribute: kind
                for attribute, value in vars(tp).items()
                if isinstance(value, property)
                and not attribute.startswith("_")
                and (kind := self.declared_type(attribute, value))
            }
        try:
            super().put_type(tp, name)
        finally:
            self.field_types = outer

    def declared_type(self, name, value):
        """The type that this stub gives a property, as its own pattern or its getter's signature says."""
        scratch = StubGen(self.module, patterns=self.patterns)
        scratch.prefix = f"{self.prefix}.{name}"
        if not scratch.apply_pattern(scratch.prefix, value):
            scratch.put_property(value, name)
        for node in ast.walk(ast.parse(scratch.output)):
            if isinstance(node, ast.FunctionDef) and node.returns and node.decorator_list:
                return ast.unparse(node.returns)
        return None

    def put_nb_overload(self, fn, sig, name=None, is_classmethod=False):
        # A record's constructor takes each field by name and leaves its type open.
        if name == "__init__" and self.field_types:
            text = sig[0]
            for field, kind in self.field_types.items():
                for untyped in (f", {field}: typing.Any | None", f", {field}: typing.Any"):
                    text = text.replace(untyped, f", {field}: {kind}")
            sig = (text, *sig[1:])
        super().put_nb_overload(fn, sig, name, is_classmethod)

    def put_value(self, value, name, parent=None, abbrev=True):
        if name == "__hash__" and value is None:
            # A mutable record keeps equality and gives up its hash, which `object` declares a method.
            self.write_ln(f"__hash__: {self.bind('typing', 'ClassVar')}[None]  # type: ignore[assignment]\n")
        else:
            super().put_value(value, name, parent, abbrev)

    def simplify_types(self, s):
        # nanobind adds "| None" to a parameter that takes None, which `Any` includes.
        return super().simplify_types(s.replace("typing.Any | None", "typing.Any"))


def exception_attributes(module) -> list[ReplacePattern]:
    """The attributes of an exception live in its instances, where no generator sees them; the class names
    them in its annotations, and each becomes a line at the top of the class's stub."""
    found = []
    for name, value in vars(module).items():
        if isinstance(value, type) and issubclass(value, BaseException) and value.__module__ == module.__name__:
            annotations = value.__dict__.get("__annotations__", {})
            lines = [f"{attribute}: {kind}" for attribute, kind in annotations.items()]
            if lines:
                query = re.compile(rf"^{re.escape(module.__name__)}\.{name}\.__prefix__$")
                found.append(ReplacePattern(query, [*lines, ""], 0))
    return found


def stub_of_lazy_package(package) -> str:
    """Spells out the re-exports, which a type checker cannot see through `__getattr__`."""
    lines = [f"from {getattr(package, name).__module__} import {name} as {name}" for name in package.__all__]
    return "\n".join([*lines, *["__version__: str"] * hasattr(package, "__version__"), ""])


def main(prefix: str, *extensions: str) -> None:
    sys.dont_write_bytecode = True
    sys.path.insert(0, prefix)
    patterns = load_pattern_file(str(PATTERNS))
    modules = [import_module(name) for name in extensions]  # All first, since signatures cross modules.
    for module in modules:
        generator = Stubs(module, [*exception_attributes(module), *patterns])
        generator.put(module)
        file = Path(module.__file__)
        file.with_name(file.name.partition(".")[0] + ".pyi").write_text(generator.get(), "utf-8")
    if unused := [pattern.query.pattern for pattern in patterns if not pattern.matches]:
        sys.exit(f"{PATTERNS.name}: no stub has what these entries name: {', '.join(unused)}")
    for file in Path(prefix, "fernwick").rglob("__init__.py"):
        package = import_module(".".join(file.parent.relative_to(prefix).parts))
        if "__getattr__" in vars(package):
            file.with_suffix(".pyi").write_text(stub_of_lazy_package(package), "utf-8")


if __name__ == "__main__":
    main(*sys.argv[1:])

"""Writes the type stubs of an installed package. Usage: generate_stubs.py PREFIX MODULE..."""

import re
import sys
from importlib import import_module
from pathlib import Path

from nanobind.stubgen import StubGen

EXCEPTION = re.compile(r'(?s)(\nclass (\w+)\(\w*(?:Exception|Error)\):\n    """.*?"""\n)')
CLASS = re.compile(r"(?ms)^class \w+.*?(?=^\S|\Z)")
PROPERTY = re.compile(r"@property\n    def (\w+)\(self(?:, /)?\) -> (.+?):")
UNTYPED = re.compile(r"\b(\w+): Any\b")


def typed_constructor(block: str) -> str:
    """A record's constructor takes what its fields hold: each `Any` parameter gets its property's type."""
    types = dict(PROPERTY.findall(block))

    def typed(line: re.Match) -> str:
        return UNTYPED.sub(lambda p: f"{p[1]}: {types.get(p[1], 'Any')}", line[0])

    return re.sub(r"(?m)^    def __init__\(self, .*$", typed, block)


def stub_of_extension(module) -> str:
    generator = StubGen(module)
    generator.put(module)
    stub = generator.get().replace("__hash__: None = None", "__hash__: None  # type: ignore[assignment]")
    stub = stub.replace("Any | None", "Any")
    stub = CLASS.sub(lambda block: typed_constructor(block[0]), stub)

    # The attributes of an exception live in its instance, where no generator sees them; the class
    # names them in its annotations.
    def with_attributes(match: re.Match) -> str:
        annotations = getattr(module, match[2]).__dict__.get("__annotations__", {})
        return match[1] + "".join(f"\n    {name}: {kind}\n" for name, kind in annotations.items())

    return EXCEPTION.sub(with_attributes, stub)


def stub_of_lazy_package(package) -> str:
    """Spells out the re-exports, which a type checker cannot see through `__getattr__`."""
    lines = [f"from {getattr(package, name).__module__} import {name} as {name}" for name in package.__all__]
    return "\n".join([*lines, *["__version__: str"] * hasattr(package, "__version__"), ""])


def main(prefix: str, *extensions: str) -> None:
    sys.dont_write_bytecode = True
    sys.path.insert(0, prefix)
    for module in [import_module(name) for name in extensions]:  # All first, since signatures cross modules.
        file = Path(module.__file__)
        file.with_name(file.name.partition(".")[0] + ".pyi").write_text(stub_of_extension(module), "utf-8")
    for file in Path(prefix, "fernwick").rglob("__init__.py"):
        package = import_module(".".join(file.parent.relative_to(prefix).parts))
        if "__getattr__" in vars(package):
            file.with_suffix(".pyi").write_text(stub_of_lazy_package(package), "utf-8")


if __name__ == "__main__":
    main(*sys.argv[1:])

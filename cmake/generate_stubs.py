"""Writes the type stubs of an installed package. Usage: generate_stubs.py PREFIX MODULE..."""

import re
import sys
from importlib import import_module
from pathlib import Path

from nanobind.stubgen import StubGen

ANY_ATTRIBUTE = "\n    def __getattr__(self, name: str) -> Any: ...\n"


def stub_of_extension(module) -> str:
    generator = StubGen(module)
    generator.put(module)
    stub = generator.get().replace("__hash__: None = None", "__hash__: None  # type: ignore[assignment]")
    # The attributes of an exception live in its instance, where no generator sees them.
    return re.sub(r'(?s)(\nclass \w+\(\w*(?:Exception|Error)\):\n    """.*?"""\n)', rf"\1{ANY_ATTRIBUTE}", stub)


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

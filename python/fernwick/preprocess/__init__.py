"""Copybook lookup: the search settings, the locator and what can go wrong in a search."""

from fernwick._lazy import export_lazily
from fernwick.preprocess.models import (
    CopybookNotFoundError,
    CopybookSearchPath,
    CopybookSizeExceededError,
    PathTraversalError,
)

__getattr__, __dir__, _ = export_lazily(__name__, {"copybook_locator": ["CopybookLocator"]})
__all__ = [
    "CopybookLocator",
    "CopybookNotFoundError",
    "CopybookSearchPath",
    "CopybookSizeExceededError",
    "PathTraversalError",
]

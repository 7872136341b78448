"""The parse exceptions, which `fernwick.core.exceptions` defines."""

from fernwick.core.exceptions import ParseError, TokenMismatch, UnexpectedEndOfInput

__all__ = ["ParseError", "TokenMismatch", "UnexpectedEndOfInput"]

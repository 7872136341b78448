"""The statement parsers."""

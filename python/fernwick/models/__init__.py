"""The nodes of a program tree."""

"""The parsers of the four divisions, and their support."""

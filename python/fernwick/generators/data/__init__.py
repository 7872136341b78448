"""Views on the data of a program."""

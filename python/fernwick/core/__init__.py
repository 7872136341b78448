"""The contracts and tools that every parser shares."""

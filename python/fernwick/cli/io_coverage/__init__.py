"""The checker and the renderer of the coverage artifact that the coverage command line falls back on."""

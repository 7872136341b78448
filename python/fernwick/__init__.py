"""Model, parse and analyse IBM Enterprise COBOL with embedded SQL, CICS and DLI."""

from fernwick._lazy import export_lazily

__version__ = "0.1.0"

__getattr__, __dir__, __all__ = export_lazily(
    __name__,
    {
        "core.exceptions": ["ParseError"],
        "models.program": ["CobolProgram"],
        "parsers.source": ["ParseResult", "parse_cobol"],
        "plugins": ["ErrorRecoveryMode", "SerializationConfig"],
    },
)

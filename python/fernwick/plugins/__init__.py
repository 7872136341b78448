"""The settings of parsing and of serialisation."""

from fernwick.plugins.core import ErrorRecoveryMode, SerializationConfig

__all__ = ["ErrorRecoveryMode", "SerializationConfig"]

"""Checks a saved coverage artifact: that it can be read, and that it keeps the reporter's rules."""

import json
from pathlib import Path

from fernwick.analysis.variant_tally import IoCoverageArtifact, VariantTally


class CoverageSchemaValidator:
    """Checks the artifact at `artifact_path`; `validate()` says whether it is sound, `errors` what is not."""

    def __init__(self, artifact_path: str) -> None:
        self.artifact_path = artifact_path
        self.errors: list[str] = []

    def validate(self) -> bool:
        """Whether the artifact can be read and keeps the rules; what is wrong goes into `errors`."""
        self.errors = []
        path = Path(self.artifact_path)
        try:
            document = json.loads(path.read_text("utf-8"))
        except OSError as error:
            self.errors.append(f"cannot read {path}: {error.strerror or error}")
            return False
        except UnicodeDecodeError as error:
            self.errors.append(f"{path} is not UTF-8 text: {error}")
            return False
        except ValueError as error:
            self.errors.append(f"{path} is not valid JSON: {error}")
            return False
        except RecursionError:
            self.errors.append(f"{path} is nested too deeply to read")
            return False
        if not isinstance(document, dict):
            self.errors.append(f"{path} does not contain a coverage artifact object")
            return False
        try:
            artifact = IoCoverageArtifact(**document)
        except TypeError as error:
            self.errors.append(f"{path} is not a coverage artifact: {error}")
            return False
        try:
            self.errors = list(VariantTally(catalog_path=str(path)).validate_artifact(artifact))
        except (TypeError, AttributeError) as error:
            self.errors.append(f"{path} holds a malformed entry: {error}")
        return not self.errors

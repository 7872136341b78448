"""Renders a saved coverage artifact as Markdown, as CSV or as a short summary."""

import csv
import io
import json
from pathlib import Path

from fernwick.analysis.variant_tally import _variation_shape_problems


class CoverageRenderer:
    """The artifact at `artifact_path`, read once, in three renderings."""

    def __init__(self, artifact_path: str) -> None:
        """Reads the artifact; `ValueError` for one that is not UTF-8 or whose entries cannot be read."""
        try:
            text = Path(artifact_path).read_text("utf-8")
        except UnicodeDecodeError as error:
            raise ValueError(f"{artifact_path} is not UTF-8 text: {error}") from None
        self.artifact = json.loads(text)
        if not isinstance(self.artifact, dict):
            raise ValueError(f"{artifact_path} does not contain a coverage artifact object")
        if problems := _variation_shape_problems(self.artifact.get("variations")):
            raise ValueError(f"{artifact_path} is not a readable coverage artifact: {problems[0]}")
        self.variations = self.artifact.get("variations", [])

    def render_summary(self) -> str:
        """Three lines: the coverage, the counts of each status, and when and by what it was generated."""
        a = self.artifact
        return "\n".join(
            [
                f"IO coverage: {a.get('coverage_percent', 0.0)}% of {a.get('total_variations', 0)} variations",
                f"  covered {a.get('covered_variations', 0)}, partial {a.get('partial_variations', 0)},"
                f" gaps {a.get('gap_variations', 0)}, unsupported {a.get('unsupported_variations', 0)}",
                f"  generated {a.get('generated_at', '')} by version {a.get('parser_version', '')}",
            ]
        )

    def render_markdown(self) -> str:
        """A heading, the coverage in one sentence, and a table of the variations."""
        a = self.artifact
        lines = [
            "# IO coverage",
            "",
            f"**{a.get('coverage_percent', 0.0)}%** of {a.get('total_variations', 0)} variations covered"
            f" ({a.get('partial_variations', 0)} partial, {a.get('gap_variations', 0)} gaps,"
            f" {a.get('unsupported_variations', 0)} unsupported), generated {a.get('generated_at', '')}.",
            "",
        ]
        lines += [
            "| ID | Verb | Organization | Access | Qualifiers | Status | Tests |",
            "|---|---|---|---|---|---|---|",
        ]
        for v in self.variations:
            cells = [v.get(key, "") for key in ("id", "verb", "organization", "access_mode", "qualifiers", "status")]
            cells = [str(cell).replace("|", "\\|") for cell in cells]
            lines.append(f"| {' | '.join(cells)} | {len(v.get('tests') or [])} |")
        return "\n".join(lines) + "\n"

    def render_csv(self) -> str:
        """One row per variation, with its number of tests and its notes."""
        out = io.StringIO()
        writer = csv.writer(out, lineterminator="\n")
        writer.writerow(["id", "verb", "organization", "access_mode", "qualifiers", "status", "tests", "notes"])
        for v in self.variations:
            keys = ("id", "verb", "organization", "access_mode", "qualifiers", "status")
            writer.writerow([*(v.get(key, "") for key in keys), len(v.get("tests") or []), v.get("notes") or ""])
        return out.getvalue()

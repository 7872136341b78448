"""Runs the coverage reporter."""

from fernwick.analysis.variant_tally import main

raise SystemExit(main())

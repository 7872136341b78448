"""Runs the coverage command line."""

from fernwick.cli.coverage import main

raise SystemExit(main())

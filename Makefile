# Every target makes .venv when it is missing and rebuilds only what changed.

PYENV_313 := $(lastword $(sort $(wildcard $(or $(PYENV_ROOT),$(HOME)/.pyenv)/versions/3.13.*/bin/python3.13)))
PYTHON ?= $(or $(shell python3.13 -c 'import sys; print(sys.executable)' 2>/dev/null),$(PYENV_313),python3)
VENV := .venv
BIN := $(CURDIR)/$(VENV)/bin
WERROR ?= OFF

CXX_SOURCES := $(shell find src -name '*.cpp' -o -name '*.hpp')
SOURCES := $(shell find src python cmake -not -name __pycache__ -not -name '*.pyc') CMakeLists.txt pyproject.toml

export PATH := $(BIN):$(PATH)
export PIP_DISABLE_PIP_VERSION_CHECK := 1
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: build demo test lint format clean

build: $(VENV)/.installed

demo: build
	@$(BIN)/python examples/analyze.py $(FILE)

test: build
	$(BIN)/python -m pytest -q $(ARGS)

lint: $(VENV)/.tools
	@$(BIN)/clang-format --dry-run --Werror $(CXX_SOURCES)
	$(BIN)/ruff check .
	$(BIN)/ruff format --check .

format: $(VENV)/.tools
	@$(BIN)/clang-format -i $(CXX_SOURCES)
	$(BIN)/ruff check --quiet --fix-only .
	$(BIN)/ruff format --quiet .

clean:
	rm -rf build dist $(VENV)

$(VENV)/.tools: requirements-dev.txt
	test -x $(BIN)/python || $(PYTHON) -m venv $(VENV)
	$(BIN)/pip install --quiet -r requirements-dev.txt
	@touch $@

$(VENV)/.installed: $(VENV)/.tools $(SOURCES)
	@echo "Building fernwick (the first build takes a few minutes)"
	@$(BIN)/pip install --quiet --no-build-isolation --no-deps --force-reinstall . \
		-Cbuild-dir=build/release -Ccmake.define.FERNWICK_WERROR=$(WERROR)
	@touch $@

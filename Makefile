# Every target makes .venv when it is missing and rebuilds only what changed.

PYENV_313 := $(lastword $(sort $(wildcard $(or $(PYENV_ROOT),$(HOME)/.pyenv)/versions/3.13.*/bin/python3.13)))
PYTHON ?= $(or $(shell python3.13 -c 'import sys; print(sys.executable)' 2>/dev/null),$(PYENV_313),python3)
VENV := .venv
BIN := $(CURDIR)/$(VENV)/bin
WERROR ?= OFF
COMMA := ,
SANITIZERS := address,undefined

CXX_SOURCES := $(shell find src -name '*.cpp' -o -name '*.hpp')
SOURCES := $(shell find src python cmake -not -name __pycache__ -not -name '*.pyc') CMakeLists.txt pyproject.toml

export PATH := $(BIN):$(PATH)
export PIP_DISABLE_PIP_VERSION_CHECK := 1
export CCACHE_BASEDIR := $(CURDIR)

# $(call install,BUILD-FOLDER,PIP-OPTIONS)
install = $(BIN)/pip install --quiet --no-build-isolation --no-deps --force-reinstall . \
	-Cbuild-dir=build/$(1) -Ccmake.define.FERNWICK_WERROR=$(WERROR) $(2)

# $(call install_sanitized,BUILD-FOLDER,SANITIZERS): beside the ordinary build, not in place of it.
install_sanitized = $(call install,$(1),--upgrade --target build/$(1)/site -Cinstall.strip=false \
	-Ccmake.define.FERNWICK_SANITIZE=$(2))

# $(call sanitized_python,BUILD-FOLDER,RUN-TIME-LIBRARIES). The interpreter keeps memory at exit on purpose.
sanitized_python = PYTHONPATH=$(CURDIR)/build/$(1)/site PYTHONMALLOC=malloc ASAN_OPTIONS=detect_leaks=0 \
	UBSAN_OPTIONS=print_stacktrace=1 LD_PRELOAD="$(2)" $(BIN)/python
GCC_RUNTIME = $(foreach name,libasan.so libubsan.so libstdc++.so,$(shell g++ -print-file-name=$(name)))
ATHERIS_RUNTIME = $$($(BIN)/python -c 'import atheris; print(atheris.path())')/asan_with_fuzzer.so \
	$(shell g++ -print-file-name=libstdc++.so)

# With Clang, Atheris steers the fuzzer by coverage. `make fuzz CLANG=` gives the plain, seeded one.
# The newest one first: Clang 14 cannot compile the ranges of libstdc++ 12.
CLANG ?= $(or $(shell ls /usr/bin/clang++-* 2>/dev/null | sort -V | tail -1),$(shell command -v clang++))
RUNS ?= 200000
SEED ?= 1

.PHONY: build demo test lint format bench sanitize fuzz clean

build: $(VENV)/.installed

demo: build
	@$(BIN)/python examples/analyze.py $(FILE)

test: build
	$(BIN)/python -m pytest -q $(ARGS)

bench: build
	$(BIN)/python benchmarks/run.py $(ARGS) $(FOLDER)

sanitize: build/sanitize/.installed
	$(call sanitized_python,sanitize,$(GCC_RUNTIME)) -m pytest -q --capture=sys $(ARGS)

ifeq ($(CLANG),)
fuzz: build/sanitize/.installed
	$(call sanitized_python,sanitize,$(GCC_RUNTIME)) tests/fuzz.py --runs $(RUNS) --seed $(SEED) $(FOLDER)
else
fuzz: build/guided/.installed
	$(call sanitized_python,guided,$(ATHERIS_RUNTIME)) tests/fuzz.py --guided --runs $(RUNS) --seed $(SEED) $(FOLDER)
endif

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
	@$(call install,release)
	@touch $@

build/sanitize/.installed: $(VENV)/.tools $(SOURCES)
	CXX=g++ $(call install_sanitized,sanitize,$(SANITIZERS))
	@touch $@

build/guided/.installed: $(VENV)/.tools $(SOURCES)
	$(BIN)/pip install --quiet atheris
	CXX=$(CLANG) $(call install_sanitized,guided,$(SANITIZERS)$(COMMA)fuzzer-no-link)
	@touch $@

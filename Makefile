# Entry points for a fresh Debian machine: `make run` and `make test`.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
SHELL := /bin/bash

.PHONY: all deps deps-build configure configure-run build run test install bench fit-bench check-sample fuzz clean web web-serve web-screenshots

all: build

# Set-up in two sizes: make run installs what building and running the
# programs needs; make test (and make build, which builds the tests) adds the
# test tools, the studio's toolchain and the browser.
deps-build:
	@scripts/install-deps.sh build
deps:
	@scripts/install-deps.sh test

# The studio page's tests run where the machine can build and show the page
# (emscripten, node and chromium); make test builds the page first there.
# Expanded where it is used, so that it sees what deps has just installed.
HAVE_WEB = $(shell command -v emcmake >/dev/null 2>&1 && command -v node >/dev/null 2>&1 && \
  command -v npm >/dev/null 2>&1 && command -v chromium >/dev/null 2>&1 && echo ON || echo OFF)

# CMAKE_FLAGS passes more settings to CMake (CI: -DDRAVIK_WERROR=ON).
configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_RULE_MESSAGES=OFF \
	  -DBUILD_TESTING=ON -DDRAVIK_WEB_TESTS=$(HAVE_WEB) $(CMAKE_FLAGS) >/dev/null
# The same build folder without the tests, for make run.
configure-run: deps-build
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_RULE_MESSAGES=OFF \
	  -DBUILD_TESTING=OFF $(CMAKE_FLAGS) >/dev/null

# The build prints only what goes wrong (warnings, errors).
QUIET_BUILD = set -o pipefail; cmake --build $(BUILD) -j $(JOBS)
QUIET_FILTER = -- --no-print-directory -s | { grep -v '^\[ *[0-9]*%\] Built target' || true; }

build: configure
	@$(QUIET_BUILD) $(QUIET_FILTER)

# Compiles the bundled example skin and draws it; builds only the two
# programs it runs. Image paths in a description are read relative to the
# working directory, so the example is compiled from its folder.
run: configure-run
	@$(QUIET_BUILD) --target dravik dravik-preview $(QUIET_FILTER)
	@cd examples/kitten && $(abspath $(BUILD))/dravik kitten.ini $(abspath $(BUILD))/kitten.Quilx
	@echo "Wrote $(BUILD)/kitten.Quilx ($$(stat -c %s $(BUILD)/kitten.Quilx) bytes)"
	@$(BUILD)/dravik-preview $(BUILD)/kitten.Quilx $(BUILD)/kitten-preview.png
	@echo "Drew $(BUILD)/kitten-preview.png"

# Every test, one line each; a failing test prints its output.
test: build
	@if [ "$(HAVE_WEB)" = ON ]; then $(MAKE) --no-print-directory web; fi
	@cd $(BUILD) && set -o pipefail && ctest --output-on-failure -j $(JOBS) | grep -v '^ *Start '

# Installs the programs and their man pages under $(PREFIX); DESTDIR, when
# set, is put in front of every path (for staging and packaging).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# One table of every figure against its floor or peer (bench/run-bench.sh):
# dravik's instructions and peak memory against the floor (a static C
# program, built without dravik's code, that only reads the same three PNGs
# on libdeflate and writes a skin-sized file), dravik-preview's share of PNG
# encoding, dravik-check against dravik.
bench: build
	bench/run-bench.sh $(BUILD)

# The quality and speed of dravik-fit against pngquant and ImageMagick on a
# corpus of photographs, built-in pictures, gradients, noise and pixel art
# (bench/fit-bench.sh).
fit-bench: build
	bench/fit-bench.sh $(BUILD)

# Redraws the dravik-check sample skin, its output and its marked picture,
# which docs/check.md shows. The sample has errors on purpose: status 1 is
# expected, 2 is a failure.
check-sample: build
	cd docs/check-sample && python3 draw_sample.py && \
	  { ../../$(BUILD)/dravik-check sample.ini ../check-marked.png > output.txt; test $$? -le 1; }

# Builds the libFuzzer targets with clang and the address and undefined
# behaviour sanitizers, then runs each for FUZZ_SECONDS (all in parallel).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	@DRAVIK_EXTRA_PACKAGES="clang libclang-rt-14-dev" scripts/install-deps.sh
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DDRAVIK_FUZZ=ON -DBUILD_TESTING=OFF \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVIK_STATIC=OFF \
	  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
	  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The studio: the programs built to WebAssembly with emscripten (web/CMakeLists.txt)
# and the page, assembled in $(BUILD)/web, which any static file server serves.
# The C libraries' sources come from the npm packages in web/package-lock.json.
WEB_BUILD = $(BUILD)/web-build
WEB_OUT = $(BUILD)/web
web: deps
	@cd web && { [ -d node_modules ] && [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund --loglevel=error; }
	@log=$$(emcmake cmake -S web -B $(WEB_BUILD) -DCMAKE_RULE_MESSAGES=OFF $(CMAKE_FLAGS) 2>&1) || { echo "$$log"; exit 1; }
	@set -o pipefail; NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS) $(QUIET_FILTER)
	@rm -rf $(WEB_OUT) && mkdir -p $(WEB_OUT)/example
	@cp web/page/* $(WEB_BUILD)/dravik-core.js $(WEB_BUILD)/dravik-core.wasm $(WEB_OUT)/
	@cp examples/kitten/kitten.ini examples/kitten/*.png $(WEB_OUT)/example/
	@echo "Built $(WEB_OUT) ($$(find $(WEB_OUT) -type f -printf '%s\n' | awk '{s += $$1} END {print s}') bytes)"

# Serves the studio on http://127.0.0.1:$(WEB_PORT)/ for trying it.
WEB_PORT ?= 8015
web-serve: web
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory $(WEB_OUT)

# Runs the studio's tests and saves their screenshots of the page into docs/
# (docs/studio-*.png, shown by the README and the guide).
web-screenshots: build web
	node tests/web/studio_test.mjs $(BUILD) . --screenshots docs

clean:
	rm -rf $(BUILD)

# Entry points for a fresh Debian machine: `make run` and `make test`.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all deps configure build run test install bench check-sample fuzz clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Compiles the bundled example skin. Image paths in a description are read
# relative to the working directory, so the example is compiled from its folder.
run: build
	cd examples/kitten && ../../$(BUILD)/dravik kitten.ini ../../$(BUILD)/kitten.Quilx
	@echo "Wrote $(BUILD)/kitten.Quilx ($$(stat -c %s $(BUILD)/kitten.Quilx) bytes)"
	$(BUILD)/dravik-preview $(BUILD)/kitten.Quilx $(BUILD)/kitten-preview.png

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Installs the programs and their man pages under $(PREFIX); DESTDIR, when
# set, is put in front of every path (for staging and packaging).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Instructions, peak memory and wall time of dravik against the floor of
# starting Allegro and decoding the images (bench/run-bench.sh).
bench: build
	bench/run-bench.sh $(BUILD)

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
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
	  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)

# Entry points for a fresh Debian machine: `make run` and `make test`.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build run test clean fuzz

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

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Builds the libFuzzer targets with clang and the address and undefined
# behaviour sanitizers, then runs each for FUZZ_SECONDS (all in parallel).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DDRAVIK_FUZZ=ON -DBUILD_TESTING=OFF \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
	  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)

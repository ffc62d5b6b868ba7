# The two entry commands: `make run` and `make test` (see README.md).
JOBS ?= $(shell nproc)
# Options added to `make run`'s defaults (scripts/run.sh): real time, and port 0, the port the
# firmware's configuration brings up first, on the user-mode network, reachable from localhost
# with no privileges. An option of the same kind replaces its default.
RUN_ARGS ?=

# Fuzzing time per target: short in `make test`, longer in `make fuzz`.
FUZZ_TEST_SECONDS ?= 30
FUZZ_SECONDS ?= 600

.PHONY: run test fuzz setup build-release build-asan build-fuzz

setup:
	@scripts/setup.sh

build-release: setup
	@cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/release -j $(JOBS)

build-asan: setup
	@cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNET_SANITIZE=ON >/dev/null
	@cmake --build build/asan -j $(JOBS)

# The fuzz targets only (tests/fuzz), with clang and libFuzzer.
build-fuzz: setup
	@cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNET_FUZZ=ON \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build build/fuzz -j $(JOBS) --target vornet_fuzz

# Builds and runs the firmware on the virtual SoC in real time.
run: build-release
	@scripts/run.sh build/release/vornet $(RUN_ARGS)   # not echoed: RUN_ARGS may hold a password

# Builds and passes every test: in the optimised build, then in the sanitizer build; then
# replays every fuzz target's seeds and fuzzes each for FUZZ_TEST_SECONDS, from a fixed
# random seed so that a failure repeats.
test: build-release build-asan build-fuzz
	cd build/release && ctest --output-on-failure -j $(JOBS)
	cd build/asan && ctest --output-on-failure -j $(JOBS)
	cd build/fuzz && VORNET_FUZZ_SECONDS=$(FUZZ_TEST_SECONDS) VORNET_FUZZ_SEED=1 \
		ctest --output-on-failure -j $(JOBS) -L fuzz

# Fuzzes every target for FUZZ_SECONDS, from its seeds and what earlier runs found
# (build/fuzz/tests/fuzz/work/<target>/corpus); see tests/fuzz/README.md.
fuzz: build-fuzz
	cd build/fuzz && VORNET_FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --output-on-failure -j $(JOBS) -L fuzz \
		--timeout $$(( $(FUZZ_SECONDS) + 300 ))

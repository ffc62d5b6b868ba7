# The two entry commands: `make run` and `make test` (see README.md).
JOBS ?= $(shell nproc)
# Port 0, the port the firmware's configuration brings up first, on the user-mode network: reachable
# from localhost with no privileges.
RUN_ARGS ?= --time real --wire 0=user

.PHONY: run test setup build-release build-asan

setup:
	@scripts/setup.sh

build-release: setup
	@cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/release -j $(JOBS)

build-asan: setup
	@cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNET_SANITIZE=ON >/dev/null
	@cmake --build build/asan -j $(JOBS)

# Builds and runs the firmware on the virtual SoC in real time.
run: build-release
	build/release/vornet $(RUN_ARGS)

# Builds and passes every test: in the optimised build, then in the sanitizer build.
test: build-release build-asan
	cd build/release && ctest --output-on-failure -j $(JOBS)
	cd build/asan && ctest --output-on-failure -j $(JOBS)

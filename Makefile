# The two commands: `make run` and `make test`.
PRESET ?= $(if $(CI),ci,asan)
RUN_PRESET ?= debug
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: deps build run test bench package clean format check-format

deps:
	@scripts/install-deps

build: deps
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: deps
	@cmake --preset $(RUN_PRESET) >/dev/null
	@cmake --build --preset $(RUN_PRESET) -j $(JOBS) --target tarskdl
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then build/$(RUN_PRESET)/tarskdl $(ARGS); \
	 else echo "No display: running with --headless (Ctrl-C to stop)"; build/$(RUN_PRESET)/tarskdl --headless $(ARGS); fi

# Tests run under a virtual display and a private session bus.
test: build
	@scripts/check-format
	@scripts/run-tests build/$(PRESET) $(JOBS)

bench: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@echo "Benchmarks are built in build/release; see bench/README.md"

# A Debian package of the release build: build/release/tarskdl_<version>_<arch>.deb.
package: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target tarskdl tdl_webkit_extension
	@cd build/release && cpack -G DEB

clean:
	rm -rf build

format:
	@git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i

check-format: deps
	@scripts/check-format

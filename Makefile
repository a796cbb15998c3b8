# The newcomer's commands: `make demo` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
WINDOWS_BUILD ?= build-windows
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps deps-build test-deps build asan windows demo test test-normal test-asan clean format

# Each target installs only the package groups of scripts/deps.d it needs.
deps:
	@bash scripts/install-deps

deps-build:
	@bash scripts/install-deps host render

test-deps:
	@bash scripts/install-deps host render test windows fuzz python

build: deps-build
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

asan: deps-build
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDF_SANITIZE=ON \
	  -DDF_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# The 32-bit Windows DLL and its trace host (MinGW); `make test` runs them
# under Wine.
windows:
	@bash scripts/install-deps windows
	@cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake -DDF_BUILD_HOST=OFF \
	  -DDF_BUILD_TESTS=OFF -DDF_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)

demo: build
	@bash scripts/demo $(BUILD)

test: test-deps build asan windows
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory test-fuzz

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WINDOWS_BUILD) out

format:
	@bash scripts/install-deps format
	@git ls-files '*.c' '*.h' '*.cpp' '*.hpp' | xargs clang-format -i

# libFuzzer targets (clang, ASan and UBSan) in $(FUZZ_BUILD): `make fuzz`
# builds them with the seed writer and fuzzes each for FUZZ_SECONDS;
# `make test` replays the kept corpus and fuzzes each for 60 s when clang
# and libFuzzer are available.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_CMAKE = CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDF_BUILD_FUZZ=ON -DDF_SANITIZE=ON -DDF_BUILD_BENCH=OFF

.PHONY: fuzz test-fuzz
fuzz:
	@bash scripts/install-deps fuzz
	@$(FUZZ_CMAKE) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target deckfilter_fuzz_targets
	@bash tests/fuzz/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

test-fuzz:
	@bash scripts/install-deps fuzz
	@if bash tests/fuzz/have-libfuzzer; then \
	  $(FUZZ_CMAKE) -DDF_BUILD_TESTS=OFF >/dev/null && \
	  cmake --build $(FUZZ_BUILD) -j $(JOBS) --target deckfilter_fuzz_targets && \
	  cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS) -L fuzz; \
	else echo "fuzz targets skipped: clang with libFuzzer is not available"; fi

# Benchmarks (a Release build of its own; C++ at -O2, where GCC 12 raises no
# false -Wrestrict alarms in std::string code): the reader, the record
# readers and whole documents, then the table of times, throughput, peak
# memory and ratios; then the start-up of the reading commands.
BENCH_BUILD ?= build-bench
.PHONY: bench
bench: deps-build
	@bash scripts/install-deps bench
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target deckfilter-bench
	@$(BENCH_BUILD)/bin/deckfilter-bench --benchmark_color=false
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target deckfilter_cmd
	@python3 bench/startup.py $(BENCH_BUILD) --runs 50

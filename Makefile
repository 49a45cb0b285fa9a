# The two entry points of a fresh Debian 12 machine: `make run` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test test-asan test-tsan bench format format-check clean

deps:
	bash tools/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DTILLVANE_WERROR=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Starts the program on the guest database with its demonstration data.
run: build
	bash tools/run.sh $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DTILLVANE_SANITIZE=ON -DTILLVANE_WERROR=ON -DTILLVANE_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -LE 'desktop|web'

# The native tests once more under ThreadSanitizer (it cannot share a build with ASan).
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DTILLVANE_TSAN=ON -DTILLVANE_WERROR=ON -DTILLVANE_DESKTOP=OFF -DTILLVANE_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -LE 'desktop|web'

bench: build
	bash tools/bench.sh $(BUILD)

# The Python of the tests and tools; the cashier's scenario joins once its rewrite has landed.
PY = $(shell git ls-files 'tests/*.py' 'tools/*.py')
BLACK = black --line-length 110

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')
	bash tests/web/install.sh && node tests/web/format.mjs --write
	$(BLACK) -q $(PY)

# Fails on any C++, page script, JavaScript or Python file its formatter would change, and on a lint finding.
format-check:
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')
	bash tests/web/install.sh && node tests/web/format.mjs --check
	$(BLACK) --check $(PY)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)

# The two commands of the README (run, test), plus build, check, format, test-sanitize, crash-test,
# bench and package.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
JOBS ?= $(shell nproc)

# A Node.js that the bootstrap installed (when the machine's is missing or too old) comes first.
export PATH := $(CURDIR)/.tools/node/bin:$(PATH)

# The compile cache stays in ccache's own folder, outside the clone. Paths are hashed relative to
# the clone and without the build folder's name, so a fresh clone anywhere hits the same entries.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
# The sources use precompiled headers (CMakeLists.txt); ccache caches such compiles only when told
# that no source depends on __TIME__ or on a macro defined before the header.
export CCACHE_SLOPPINESS ?= pch_defines,time_macros
# Decided when a recipe runs, after the bootstrap has installed ccache.
LAUNCHER = $$(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# The front end is rebuilt only when one of its files is newer than the built page.
FRONTEND_FILES := $(shell find frontend -mindepth 1 -path frontend/node_modules -prune -o -path frontend/dist -prune \
                    -o ! -name '*.tsbuildinfo' -print)

.PHONY: run test build deps bench frontend check format test-sanitize configure package crash-test \
        test-vitest test-e2e test-ctest build-sanitize wire-types

deps:
	scripts/bootstrap

frontend/dist/index.html: $(FRONTEND_FILES) | deps
	cd frontend && npm run build --silent
	touch $@

frontend: deps frontend/dist/index.html

configure: deps
	cmake --preset default -B $(BUILD_DIR) $(LAUNCHER) >/dev/null

build: configure frontend
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/quillmere

test: build
	scripts/run-tests $(BUILD_DIR)

# One suite of `make test` each (.ci/run times them apart). Vitest needs only the front end's tools.
test-vitest: deps
	scripts/run-tests --only vitest $(BUILD_DIR)

test-e2e: build
	scripts/run-tests --only e2e $(BUILD_DIR)

test-ctest: build
	scripts/run-tests --only ctest $(BUILD_DIR)

# The crash tests at every kill point of every command (make test samples the long ones). They run
# the test program directly, without CTest's per-test time bound.
crash-test: build
	QUILLMERE_CRASH_ALL=1 $(BUILD_DIR)/tests/test_lib --gtest_filter='CrashConsistency.*:ProjectCrash.*:LinkCrash.*'

# The C++ suites (and the tools they run) under AddressSanitizer and UndefinedBehaviorSanitizer, in
# their own build folder; the program, the benchmarks, Vitest and the end-to-end suite are not part
# of it.
test-sanitize: build-sanitize
	scripts/run-tests --sanitize $(ASAN_DIR)

build-sanitize: deps frontend
	cmake --preset asan-ubsan -B $(ASAN_DIR) $(LAUNCHER) >/dev/null
	cmake --build $(ASAN_DIR) -j $(JOBS) --target cpp_tests

# Formatting and clang-tidy on the changed C++ files (the fuzz targets included), shellcheck over
# scripts/, the front end's type check, lint and format check, and the end-to-end suite's lint and
# format check. clang-tidy reads the compile commands, so the build folder is configured (not built).
check: configure
	scripts/check $(BUILD_DIR)

# Writes the page's wire types (frontend/src/bridge/wire.generated.ts) again from the back end's
# records and command table; the build fails while the committed file differs.
wire-types: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quillmere-invoke
	scripts/wire-types $(BUILD_DIR)/quillmere-invoke

# Applies .clang-format to every C++ file that the check covers.
format: deps
	scripts/check --format

bench: build
	$(BUILD_DIR)/bench/quillmere-bench

# The Debian package of the desktop program, written into the build folder; only the program is
# built for it.
package: configure frontend
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quillmere
	scripts/package-deb $(BUILD_DIR)

include fuzz/fuzz.mk

# The two commands of the README, plus build and bench.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: run test build deps bench frontend

deps:
	scripts/bootstrap

frontend: deps
	cd frontend && npm run build --silent

build: deps frontend
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/quillmere

test: build
	scripts/run-tests $(BUILD_DIR)

bench: build
	$(BUILD_DIR)/bench/quillmere-bench

include fuzz/fuzz.mk

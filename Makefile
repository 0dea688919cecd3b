# Trovix: `make run` and `make test` do all the set-up on a fresh Debian 12 machine.
BUILD_DIR      ?= build
ASAN_BUILD_DIR ?= build-asan
BUILD_TYPE     ?= RelWithDebInfo
JOBS           ?= 2
ARGS           ?=

.PHONY: all deps configure build run test test-unit test-sanitizers format format-check clean

all: build

deps:
	@bash scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	$(BUILD_DIR)/bin/trovix-record $(ARGS)

# The whole suite, then the unit tests again under AddressSanitizer + UndefinedBehaviorSanitizer.
test: build test-sanitizers
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)

$(ASAN_BUILD_DIR)/build.ninja:
	cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTROVIX_SANITIZE=ON

test-sanitizers: deps $(ASAN_BUILD_DIR)/build.ninja
	cmake --build $(ASAN_BUILD_DIR) -j$(JOBS) --target unit-tests
	ctest --test-dir $(ASAN_BUILD_DIR) --output-on-failure -j$(JOBS) -L unit

format:
	find src apps tools tests bench \( -name '*.h' -o -name '*.cpp' \) -print0 | xargs -0 clang-format -i

format-check:
	find src apps tools tests bench \( -name '*.h' -o -name '*.cpp' \) -print0 | xargs -0 clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR)

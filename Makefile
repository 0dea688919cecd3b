# Trovix: `make run` and `make test` do all the set-up on a fresh Debian 12 machine.
SHELL          := /bin/bash
BUILD_DIR      ?= build
ASAN_BUILD_DIR ?= build-asan
TSAN_BUILD_DIR ?= build-tsan
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS   ?= 60
BUILD_TYPE     ?= RelWithDebInfo
# Compiler jobs: one a processor this make may use (nproc follows its affinity). Tests run two
# at a time on any machine: many of them record in real time, and their figures must not
# depend on how many run beside them.
JOBS           ?= $(shell nproc 2>/dev/null || echo 2)
TEST_JOBS      ?= 2
ARGS           ?=
# Extra cmake options for the main build (e.g. CMAKE_ARGS="-DTROVIX_BUILD_NUMBER=7").
CMAKE_ARGS     ?=
# libFuzzer writes what it finds here, never into the checkout.
FUZZ_ARTIFACTS ?= $(FUZZ_BUILD_DIR)/findings
# `make deb` puts the Debian package (and its .buildinfo and .changes) here.
DIST_DIR       ?= dist

# The main build is compiled with the distribution's flags, the ones debian/rules builds the
# package with (dpkg-buildflags with every hardening feature: -O2 -fstack-protector-strong
# -D_FORTIFY_SOURCE=2 -Werror=format-security, full RELRO), so that `make deb` packages this
# build folder without compiling it again. Read when the folder is configured, after `deps`.
buildflag = $(shell DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get $(1))
DISTRIBUTION_FLAGS = \
  "-DCMAKE_C_FLAGS=$(call buildflag,CFLAGS) $(call buildflag,CPPFLAGS)" \
  "-DCMAKE_CXX_FLAGS=$(call buildflag,CXXFLAGS) $(call buildflag,CPPFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(call buildflag,LDFLAGS)" \
  "-DCMAKE_SHARED_LINKER_FLAGS=$(call buildflag,LDFLAGS)" \
  "-DCMAKE_MODULE_LINKER_FLAGS=$(call buildflag,LDFLAGS)"

.PHONY: all deps configure build run install deb test test-sanitizers test-threads fuzz format format-check \
  clean

all: build

deps:
	@bash scripts/install-deps

# (Re)configures build folder $(1) with options $(2) whenever they differ from the ones it was
# last configured with, so `make BUILD_TYPE=Debug build` gives a Debug build, not the old one.
# An option holding spaces is given in double quotes.
define configure_dir
	@options='-G Ninja $(strip $(2))'; stamp='$(1)/make-options.txt'; \
	if [ ! -f '$(1)/build.ninja' ] || [ "$$(cat "$$stamp" 2>/dev/null)" != "$$options" ]; then \
	  echo "configuring $(1): $$options"; \
	  eval "cmake -S . -B '$(1)' $$options" && echo "$$options" > "$$stamp"; \
	fi
endef

configure: deps
	$(call configure_dir,$(BUILD_DIR),-DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTROVIX_WERROR=ON \
	  $(DISTRIBUTION_FLAGS) $(CMAKE_ARGS))

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

# The application where there is a display, the headless recorder where there is none.
run: build
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
	  exec $(BUILD_DIR)/bin/trovix $(ARGS); \
	else \
	  exec $(BUILD_DIR)/bin/trovix-record $(ARGS); \
	fi

# The unit tests under AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer,
# a bounded fuzzing run, then the whole suite.
# Into PREFIX (default /usr/local), under DESTDIR when given (a package or image root).
PREFIX ?= /usr/local
install: build
	DESTDIR='$(DESTDIR)' cmake --install $(BUILD_DIR) --prefix '$(PREFIX)'

# The Debian package trovix_<version>_<arch>.deb in $(DIST_DIR), made by dpkg-buildpackage from
# the main build folder (debian/rules: nothing is compiled again when it is up to date).
deb: build
	@mkdir -p $(DIST_DIR)
	TROVIX_BUILD_DIR='$(abspath $(BUILD_DIR))' TROVIX_DEB_DIR='$(abspath $(DIST_DIR))' \
	  dpkg-buildpackage -b -us -uc -j$(JOBS) \
	  --buildinfo-option=-u$(DIST_DIR) --changes-option=-u$(DIST_DIR) \
	  --buildinfo-file=$(DIST_DIR)/trovix.buildinfo --changes-file=$(DIST_DIR)/trovix.changes
	@ls $(DIST_DIR)/trovix_*.deb

test: build deb test-sanitizers test-threads fuzz
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(TEST_JOBS)

test-sanitizers: deps
	$(call configure_dir,$(ASAN_BUILD_DIR),-DCMAKE_BUILD_TYPE=Debug -DTROVIX_WERROR=ON -DTROVIX_SANITIZE=ON)
	cmake --build $(ASAN_BUILD_DIR) -j$(JOBS) --target unit-tests
	ctest --test-dir $(ASAN_BUILD_DIR) --output-on-failure -j$(TEST_JOBS) -L unit

# The unit tests (queues, observables, settings caches, the recorder's logic across its threads)
# under ThreadSanitizer. The GStreamer and GL integration tests stay out: GLib's own locking is
# invisible to it and reported as misuse.
test-threads: deps
	$(call configure_dir,$(TSAN_BUILD_DIR),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTROVIX_WERROR=ON -DTROVIX_TSAN=ON)
	cmake --build $(TSAN_BUILD_DIR) -j$(JOBS) --target unit-tests
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(TSAN_BUILD_DIR) --output-on-failure -j$(TEST_JOBS) -L unit

# Fuzzes the keyed-archive reader for FUZZ_SECONDS from the seed archives (in a scratch copy,
# so the checkout's corpus stays as committed). A finding lands in $(FUZZ_ARTIFACTS); keep it
# as a regression input by copying it into the corpus as "regression-<what>.archive".
fuzz: deps
	$(call configure_dir,$(FUZZ_BUILD_DIR),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTROVIX_WERROR=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTROVIX_FUZZ=ON -DBUILD_TESTING=OFF)
	cmake --build $(FUZZ_BUILD_DIR) -j$(JOBS) --target keyed-archive-fuzzer
	@mkdir -p $(FUZZ_ARTIFACTS) && corpus=$$(mktemp -d) && \
	  cp tests/fuzz/corpus/keyed-archive/* "$$corpus"/ && \
	  $(FUZZ_BUILD_DIR)/bin/keyed-archive-fuzzer "$$corpus" -max_total_time=$(FUZZ_SECONDS) \
	    -artifact_prefix=$(abspath $(FUZZ_ARTIFACTS))/ \
	    -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 2>&1 | \
	    grep -E '^(#[0-9]+ +DONE|Done|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==|SUMMARY)'; \
	  status=$${PIPESTATUS[0]}; rm -rf "$$corpus"; exit $$status

format:
	find src apps tools tests bench \( -name '*.h' -o -name '*.cpp' \) -print0 | xargs -0 clang-format -i

format-check:
	find src apps tools tests bench \( -name '*.h' -o -name '*.cpp' \) -print0 | xargs -0 clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) $(TSAN_BUILD_DIR) $(FUZZ_BUILD_DIR) $(DIST_DIR)

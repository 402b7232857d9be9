# The two commands of the README: `make run` and `make test`.
# Both install what is missing, build, and then start the launcher or run every test.
#
# `make test SANITIZE=address,undefined` and `make test SANITIZE=thread` run the tests on a
# sanitizer build in a folder of its own (build-asan-ubsan, build-tsan), with leak detection on and
# the runtime options and suppressions of tests/sanitizers/. Not run there: the pages' Vitest tests
# and their type check (tests `pages`, `pages_typecheck`: JavaScript, nothing of ours is
# instrumented). Under ThreadSanitizer only the core's tests are built and run (see below).
# Every report of any program a test starts goes to a file in <build>/sanitizer-reports/; the run
# fails when there is one, and prints it.

SANITIZE   ?=
comma      := ,
ifeq ($(SANITIZE),)
BUILD      ?= build
else
BUILD      ?= build-$(subst $(comma),-,$(subst address,asan,$(subst undefined,ubsan,$(subst thread,tsan,$(SANITIZE)))))
endif
# Sanitizer builds: Debug at -O1 (see CMakeLists.txt), which compiles in about half the time of
# -O2 and still runs the suite at a fair speed.
ifeq ($(SANITIZE),)
BUILD_TYPE ?= RelWithDebInfo
else
BUILD_TYPE ?= Debug
endif
CTEST_ARGS ?=
WERROR     ?= OFF
# ON: debug information of line tables only (-g1; what .ci/run builds with), as sanitizer builds.
LINE_TABLES_ONLY ?= OFF
JOBS       ?= $(shell nproc)
SHOP_KEYS  := $(abspath $(BUILD))/shop-keys
SHOP_DATA  := $(abspath .local-shop)

.PHONY: all deps npm configure build test run bench clean

all: build

deps:
	@sh scripts/install-deps.sh

# The pages' npm packages alone (for Vitest by hand); every build installs them when they are
# missing or older than the lockfile (cmake/ui.cmake).
npm: configure
	cmake --build $(BUILD) --target forge-npm

$(SHOP_KEYS)/update.pub.b64:
	@sh tools/local-shop/init-keys.sh $(SHOP_KEYS)

# FORGE_TEST_BRIDGE=ON adds the tests' own executable, tolvara-forge-launcher-test, beside the
# launcher; `make run` starts tolvara-forge-launcher, which has no test bridge.
configure: deps $(SHOP_KEYS)/update.pub.b64
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DFORGE_WERROR=$(WERROR) \
	  -DFORGE_LINE_TABLES_ONLY=$(LINE_TABLES_ONLY) \
	  -DFORGE_TEST_BRIDGE=ON -DFORGE_SANITIZE=$(SANITIZE) \
	  -DFORGE_TEST_CA_FILE=$(SHOP_KEYS)/ca.pem \
	  -DFORGE_UPDATE_PUBKEY=$$(cat $(SHOP_KEYS)/update.pub.b64)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Tests that start the local shop on its fixed port (labels e2e and tools) run beside the others,
# under $(SHOP_LOCK): empty by default; where several checkouts share a machine set it to
# `flock /tmp/forge-e2e.lock` (.ci/run does), so that only those tests hold the machine-wide lock.
SHOP_LOCK   ?=
SHOP_LABELS := ^(e2e|tools)$$
# Runs two ctests side by side in $(BUILD): the tests that need no shop, and the shop's ones under
# the lock (their output, in shop-tests.log, is printed when both have ended). Both spend much of
# their time waiting (for answers, limits, pages), so together they take little more than the
# longer one.
# $(1): further ctest arguments for both; $(2): empty to skip the shop's tests.
define run_tests
	cd $(BUILD) || exit 1; rc=0; \
	$(if $(2),$(SHOP_LOCK) ctest --output-on-failure -j $(JOBS) -L '$(SHOP_LABELS)' $(1) $(CTEST_ARGS) >shop-tests.log 2>&1 & shop=$$!;) \
	ctest --output-on-failure -j $(JOBS) -LE '$(SHOP_LABELS)' $(1) $(CTEST_ARGS) || rc=1; \
	$(if $(2),wait $$shop || rc=1; echo "---- the tests of the local shop (labels e2e and tools) that ran alongside:"; cat shop-tests.log;) \
	exit $$rc
endef

ifeq ($(SANITIZE),)
test: build
	$(call run_tests,,shop)
else
SAN_SUPP    := $(abspath tests/sanitizers)
SAN_REPORTS := $(abspath $(BUILD))/sanitizer-reports
# Not run under any sanitizer: the pages' Vitest tests and type check (JavaScript, nothing of ours
# is instrumented).
SAN_SKIP    := pages|pages_typecheck
ifeq ($(SANITIZE),thread)
# ThreadSanitizer sees only the core's own threads: GTK, WebKit and their worker threads are not
# instrumented, and a race it cannot see the other side of is reported anyway. So only the test
# programs that run no webview are built (forge-core-tests) and run: not the end-to-end tests
# (label e2e: the launcher and host probe with their webview), not the local shop's tests (label
# tools: a test tool, not the core, and they start the shop's engine) and not desktop_entry (it
# installs the launcher, which this build does not make, and runs nothing instrumented). The shop's
# test program is not built, so ctest's stand-in entry for it is left out as well.
SAN_TARGETS := forge-core-tests
SAN_CTEST   := -E '^($(SAN_SKIP)|desktop_entry|test_tools_NOT_BUILT)$$'
SAN_SHOP    :=
else
SAN_TARGETS := forge-tests
SAN_CTEST   := -E '^($(SAN_SKIP))$$'
SAN_SHOP    := shop
endif
# Runtime options for every program a test starts; common to all: reports into files, one per
# process, so a report of a child (launcher, host probe, local shop) fails the run as well.
SAN_COMMON  := log_path=$(SAN_REPORTS)/report:print_suppressions=0
SAN_ASAN  = $(SAN_COMMON):detect_leaks=1:strict_init_order=1
SAN_LSAN  = $(SAN_COMMON):suppressions=$(SAN_SUPP)/lsan.supp
SAN_UBSAN = $(SAN_COMMON):halt_on_error=1:print_stacktrace=1:suppressions=$(SAN_SUPP)/ubsan.supp
SAN_TSAN  = $(SAN_COMMON):halt_on_error=0:second_deadlock_stack=1:suppressions=$(SAN_SUPP)/tsan.supp
test: configure
	cmake --build $(BUILD) --target $(SAN_TARGETS) -j $(JOBS)
	rm -rf $(SAN_REPORTS) && mkdir -p $(SAN_REPORTS)
	(export ASAN_OPTIONS=$(SAN_ASAN) LSAN_OPTIONS=$(SAN_LSAN) UBSAN_OPTIONS=$(SAN_UBSAN) \
	  TSAN_OPTIONS=$(SAN_TSAN); $(call run_tests,$(SAN_CTEST),$(SAN_SHOP))); \
	rc=$$?; sh $(SAN_SUPP)/check-reports.sh $(SAN_REPORTS) && exit $$rc
endif

# Starts the local shop in the background, then the launcher; the shop stops with it.
run: build
	@sh tools/local-shop/run-with-shop.sh $(BUILD) $(SHOP_KEYS) $(SHOP_DATA) $(BUILD)/tolvara-forge-launcher

# Fuzz targets (clang's libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer), built in
# their own folder from only the code they test; `fuzz-check` runs each for FUZZ_SECONDS over its
# seed corpus, FUZZ_JOBS of them side by side, and fails on any report.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 20
FUZZ_JOBS    ?= $(JOBS)
FUZZ_CC      ?= clang-19
FUZZ_CXX     ?= clang++-19

.PHONY: fuzz fuzz-check

fuzz:
	@sh scripts/install-deps.sh fuzz
	cmake -S . -B $(FUZZ_BUILD) -DFORGE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFORGE_WERROR=$(WERROR) \
	  -DFORGE_LINE_TABLES_ONLY=$(LINE_TABLES_ONLY) \
	  -DCMAKE_C_COMPILER=$(FUZZ_CC) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz-check: fuzz
	@FUZZ_JOBS=$(FUZZ_JOBS) sh tests/fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# BENCH=install or BENCH=startup runs one of the two benchmarks; both by default.
BENCH ?= all
bench: build
ifneq ($(BENCH),startup)
	$(BUILD)/tests/install-bench $(SHOP_KEYS)
endif
ifneq ($(BENCH),install)
	sh tests/run-e2e.sh $(BUILD)/tests/startup-bench
endif

clean:
	rm -rf $(BUILD)

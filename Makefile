# The two commands of the README: `make run` and `make test`.
# Both install what is missing, build, and then start the launcher or run every test.

BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
WERROR     ?= OFF
JOBS       ?= $(shell nproc)
SHOP_KEYS  := $(abspath $(BUILD))/shop-keys
SHOP_DATA  := $(abspath .local-shop)

.PHONY: all deps npm configure build test run bench clean

all: build

deps:
	@sh scripts/install-deps.sh
	@$(MAKE) --no-print-directory npm

npm: node_modules/.package-lock.json

node_modules/.package-lock.json: package.json package-lock.json
	npm ci --no-audit --no-fund --loglevel=error
	@touch $@

$(SHOP_KEYS)/update.pub.b64:
	@sh tools/local-shop/init-keys.sh $(SHOP_KEYS)

# FORGE_TEST_BRIDGE=ON adds the tests' own executable, tolvara-forge-launcher-test, beside the
# launcher; `make run` starts tolvara-forge-launcher, which has no test bridge.
configure: deps $(SHOP_KEYS)/update.pub.b64
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DFORGE_WERROR=$(WERROR) \
	  -DFORGE_TEST_BRIDGE=ON \
	  -DFORGE_TEST_CA_FILE=$(SHOP_KEYS)/ca.pem \
	  -DFORGE_UPDATE_PUBKEY=$$(cat $(SHOP_KEYS)/update.pub.b64)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Starts the local shop in the background, then the launcher; the shop stops with it.
run: build
	@sh tools/local-shop/run-with-shop.sh $(BUILD) $(SHOP_KEYS) $(SHOP_DATA) $(BUILD)/tolvara-forge-launcher

# Fuzz targets (clang's libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer), built in
# their own folder from only the code they test; `fuzz-check` runs each for FUZZ_SECONDS over its
# seed corpus and fails on any report.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 20
FUZZ_CC      ?= clang-19
FUZZ_CXX     ?= clang++-19

.PHONY: fuzz fuzz-check

fuzz:
	@sh scripts/install-deps.sh fuzz
	cmake -S . -B $(FUZZ_BUILD) -DFORGE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFORGE_WERROR=$(WERROR) \
	  -DCMAKE_C_COMPILER=$(FUZZ_CC) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz-check: fuzz
	@sh tests/fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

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

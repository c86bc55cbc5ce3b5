# make demo: install what is missing, build, create a demo site and run one pass of the server on it.
# make test: install what is missing, build and run every test.

BUILD ?= build
DEMO_SITE ?= demo-site
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build test bench demo clean

all: build

deps:
	bash scripts/install-deps

configure: deps
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD)

# The "server" tests need a Firebird server on 127.0.0.1; it is started for the run and stopped after.
test: build
	scripts/firebird-test-server start
	ctest --test-dir $(BUILD) --output-on-failure -j2 --timeout 600; status=$$?; \
	  scripts/firebird-test-server stop; exit $$status

bench: build
	$(BUILD)/bench/pendrel_bench --benchmark_counters_tabular=true

demo: build
	$(BUILD)/src/pendrel init --demo $(DEMO_SITE)
	$(BUILD)/src/pendrel run --home $(DEMO_SITE) --headless --once
	$(BUILD)/src/pendrel access --home $(DEMO_SITE)

clean:
	rm -rf $(BUILD) $(DEMO_SITE)

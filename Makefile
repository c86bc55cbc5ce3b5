# make demo: install what is missing, build, create a demo site, start three simulated ZK units (two clocks and a master) and two
# simulated Anviz units (a door unit and a master) and run one pass of the server on it (it sets the ZK units' clocks, books the
# units' clockings and carries the masters' fingerprints on), then stop the units, start them again on the state they kept to list
# them (their logs are empty now), set the Anviz units' clocks and show the Anviz templates taken; it ends with the demo day's
# hours, the Anviz clockings' hours and the clockings pendrel view reads back. Before the run the demo's hardware units get clock
# lines on scripts/fake-hw-unit (scripts/demo-hw-units); the run captures and books them, and pendrel hw capture lists them Online.
# scripts/demo-synch-edits queues two quick edits and lists a synch file with a request and an event; the run's synch server
# books them, and pendrel synch pending then shows nothing waiting.
# make test: install what is missing, build and run every test.
# make package: build the Debian package (build/pendrel_<version>_<arch>.deb).

BUILD ?= build
DEMO_SITE ?= demo-site
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build test bench demo package clean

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

package: build
	cmake --build $(BUILD) --target package

bench: build
	$(BUILD)/bench/pendrel_bench --benchmark_counters_tabular=true

demo: build
	$(BUILD)/src/pendrel init --demo $(DEMO_SITE)
	scripts/demo-hw-units $(BUILD)/src/pendrel $(DEMO_SITE)
	scripts/demo-synch-edits $(BUILD)/src/pendrel $(DEMO_SITE)
	scripts/demo-units start $(BUILD)/src/unitsim/unitsim $(DEMO_SITE)
	$(BUILD)/src/pendrel run --home $(DEMO_SITE) --headless --once; status=$$?; \
	  scripts/demo-units stop $(DEMO_SITE); exit $$status
# The hardware units: the run captured their clockings (booked with the units' codes as clock numbers) and set their
# clocks (Inline); a capture now finds No Data and lists them Online.
	$(BUILD)/src/pendrel hw --home $(DEMO_SITE) capture
# The units again, on the state they kept: their logs were read and erased by the run.
	scripts/demo-units restart $(BUILD)/src/unitsim/unitsim $(DEMO_SITE)
	$(BUILD)/src/pendrel units --home $(DEMO_SITE) list && \
	  $(BUILD)/src/pendrel anviz --home $(DEMO_SITE) list && \
	  $(BUILD)/src/pendrel anviz --home $(DEMO_SITE) set-clock all && \
	  $(BUILD)/src/pendrel anviz --home $(DEMO_SITE) staff; status=$$?; \
	  scripts/demo-units stop $(DEMO_SITE) >/dev/null; exit $$status
	$(BUILD)/src/pendrel access --home $(DEMO_SITE)
	$(BUILD)/src/pendrel hours --home $(DEMO_SITE) --date $$(sed -n 's/^ClockDay=//p' $(DEMO_SITE)/Quintel.ini | tr -d '\r')
# The run booked the demo's quick edits and its synch file: nothing waits for the synch server.
	$(BUILD)/src/pendrel synch --home $(DEMO_SITE) pending
# The NCHD doctor's week, imported by the run from her rota in the web database (pendrel rota lists what is queued).
	day=$$(sed -n 's/^ClockDay=//p' $(DEMO_SITE)/Quintel.ini | tr -d '\r'); \
	  iso=$$(echo $$day | awk -F/ '{print $$3 "-" $$2 "-" $$1}'); \
	  monday=$$(date -d "$$iso -$$(( $$(date -d $$iso +%u) - 1 )) days" +%d/%m/%Y); \
	  $(BUILD)/src/pendrel hours --home $(DEMO_SITE) --staff 7001 --week $$monday
# The Anviz door unit's clockings of the day before.
	day=$$(sed -n 's/^ClockDay=//p' $(DEMO_SITE)/Quintel.ini | tr -d '\r'); \
	  eve=$$(date -d "$$(echo $$day | awk -F/ '{print $$3 "-" $$2 "-" $$1}') -1 day" +%d/%m/%Y); \
	  for staff in 1006 1007; do $(BUILD)/src/pendrel hours --home $(DEMO_SITE) --date $$eve --staff $$staff; done
	day=$$(sed -n 's/^ClockDay=//p' $(DEMO_SITE)/Quintel.ini | tr -d '\r'); \
	  $(BUILD)/src/pendrel view --home $(DEMO_SITE) --from "$$day 00:00" --to "$$(date +%d/%m/%Y) 00:00"
	day=$$(sed -n 's/^ClockDay=//p' $(DEMO_SITE)/Quintel.ini | tr -d '\r'); \
	  $(BUILD)/src/pendrel recover --home $(DEMO_SITE) --staff 1001 --remove-doubles --apply \
	    --from "$$day 00:00" --to "$$(date +%d/%m/%Y) 00:00"
	$(BUILD)/src/pendrel hours --home $(DEMO_SITE) --totals --week $$(sed -n 's/^ClockDay=//p' $(DEMO_SITE)/Quintel.ini | tr -d '\r')
# The demo day's lunch breaks: taken against what the templates expect.
	$(BUILD)/src/pendrel align --home $(DEMO_SITE) --from $$(sed -n 's/^ClockDay=//p' $(DEMO_SITE)/Quintel.ini | tr -d '\r')

clean:
	rm -rf $(BUILD) $(DEMO_SITE)

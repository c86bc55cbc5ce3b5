# ZK unit tests: the wire codec, the simulator, the session and the unit
# component against the simulator on 127.0.0.1, and the unit registry.
pendrel_add_test_program(test_zk
  zk/ZkWireTest.cpp
  zk/ZkRecordsTest.cpp
  zk/ZkSimulatorTest.cpp
  zk/ZkSessionTest.cpp
  zk/ZkUnitTest.cpp
  zk/ZkFaultTableTest.cpp
  zk/ZkBulkReadTest.cpp
  zk/ZkReplyFormsTest.cpp
  zk/ZkRegistryTest.cpp
  zk/ZkServerJobsTest.cpp
  zk/ZkTransportTest.cpp
  zk/FingerprintTest.cpp
  zk/UnitClockingsTest.cpp
  zk/UnitClockReaderTest.cpp
  zk/ZkTestUnit.h
)
target_link_libraries(test_zk PRIVATE pendrel_dbtestsupport pendrel_server pendrel_zk pendrel_unitsim)

# The libFuzzer target of the codec (built with clang++ when it is there).
add_subdirectory(zk/fuzz)

# The unitsim tool, driven the way the demo script drives it.
add_test(NAME zk.unitsim_tool COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/zk/unitsim_tool.sh $<TARGET_FILE:unitsim>)

# "pendrel units" on a fresh site, with simulated units for the card test.
add_test(NAME cli.units COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli/units.sh $<TARGET_FILE:pendrel> $<TARGET_FILE:unitsim>)

# The server asked to stop while a unit floods it with data.
add_test(NAME zk.flood_shutdown COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/zk/flood_shutdown.sh $<TARGET_FILE:pendrel> $<TARGET_FILE:unitsim>)

# "pendrel units send-fingerprints" against simulated units.
add_test(NAME cli.units_fingerprints COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli/units_fingerprints.sh $<TARGET_FILE:pendrel> $<TARGET_FILE:unitsim>)
# "pendrel units list|read" against a simulated unit that keeps its state.
add_test(NAME cli.units_read COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli/units_read.sh $<TARGET_FILE:pendrel> $<TARGET_FILE:unitsim>)

# "pendrel run --once" over a unit of 20,000 records, killed and run again.
add_test(NAME cli.unit_kill COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli/unit_kill.sh $<TARGET_FILE:pendrel> $<TARGET_FILE:unitsim>)

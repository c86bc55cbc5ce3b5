# Door modes, schedules, overrides and buzzers.
pendrel_add_test_program(test_access
  access/BuzzerTest.cpp
  access/ControllerSoftwareSimulator.cpp
  access/ControllerSoftwareSimulator.h
  access/DoorCheckTest.cpp
  access/DoorRulesTest.cpp
  access/DoorServerTest.cpp
  access/DoorSite.h
)
target_link_libraries(test_access PRIVATE pendrel_dbtestsupport pendrel_access pendrel_server)

# "pendrel door" against a running server.
add_test(NAME cli.door COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli/door.sh $<TARGET_FILE:pendrel>)

# Intake tests (clock file formats, imports, the clocking writer).
pendrel_add_test_program(test_intake
  intake/ClockFileCopiesTest.cpp
  intake/ClockFileImportTest.cpp
  intake/ClockFileKillTest.cpp
  intake/ClockLocationsTest.cpp
  intake/ClockFormatExamplesTest.cpp
  intake/ClockLinesTest.cpp
  intake/CustomerExportTest.cpp
  intake/CustomerImportTest.cpp
  intake/HonourImportTest.cpp
  intake/HonourSectionsTest.cpp
  intake/RecoverTest.cpp
)
target_link_libraries(test_intake PRIVATE pendrel_intake)

# The libFuzzer target of the line and section cutters (built with clang++
# when it is there, skipped otherwise).
add_subdirectory(fuzz)

# The clock-file step as a process of its own, killed at random points by
# test_intake.
add_executable(intake_kill_child intake/KillChild.cpp)
target_link_libraries(intake_kill_child PRIVATE pendrel_intake)
add_dependencies(test_intake intake_kill_child)
target_compile_definitions(test_intake PRIVATE INTAKE_KILL_CHILD="$<TARGET_FILE:intake_kill_child>")

# A second process appending to a Honour or clock file while the import runs.
add_executable(intake_file_appender intake/FileAppender.cpp)
add_dependencies(test_intake intake_file_appender)
target_compile_definitions(test_intake PRIVATE INTAKE_FILE_APPENDER="$<TARGET_FILE:intake_file_appender>")

# The clocking writer against the demo site's databases.
pendrel_add_test_program(test_clocking_writer intake/ClockingWriterTest.cpp)
target_link_libraries(test_clocking_writer PRIVATE pendrel_dbtestsupport pendrel_intake)

# The automatic clock-out over the demo site's two employee databases.
pendrel_add_test_program(test_auto_clockout intake/AutoClockOutTest.cpp)
target_link_libraries(test_auto_clockout PRIVATE pendrel_dbtestsupport pendrel_intake)

# Event recovery against the demo site's databases: one unit of work per
# employee, record locks, bookings made meanwhile.
pendrel_add_test_program(test_recover intake/RecoverEventsTest.cpp)
target_link_libraries(test_recover PRIVATE pendrel_dbtestsupport pendrel_intake)
# The clockings viewer: the day copies, the History pages read back, the session's operations.
pendrel_add_test_program(test_view intake/DayCopiesTest.cpp intake/HtmlListReaderTest.cpp intake/ViewSessionTest.cpp)
target_link_libraries(test_view PRIVATE pendrel_intake)
# The clockings viewer's employees, groups and logon names on the demo site's databases.
pendrel_add_test_program(test_view_db intake/ViewDatabaseTest.cpp)
target_link_libraries(test_view_db PRIVATE pendrel_dbtestsupport pendrel_intake)

# The hardware units: rule tables on a scripted component, and the outside
# commands on scripts/fake-hw-unit.
pendrel_add_test_program(test_hardware_units intake/HardwareUnitsTest.cpp)
target_link_libraries(test_hardware_units PRIVATE pendrel_intake)
target_compile_definitions(test_hardware_units PRIVATE PENDREL_FAKE_HW_UNIT="${CMAKE_SOURCE_DIR}/scripts/fake-hw-unit")

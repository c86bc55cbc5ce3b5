# Door modes, schedules, overrides and buzzers.
pendrel_add_test_program(test_access
  access/BuzzerTest.cpp
  access/BuzzerDuringImportTest.cpp
  access/JobsAndOpenTransactionsTest.cpp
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

# Access rights of the controllers, the access report and the IAccess upload.
pendrel_add_test_program(test_access_rights
  access/AccessControlTest.cpp
  access/AccessRulesTest.cpp
  access/AccessServerTest.cpp
  access/AccessSite.h
  access/IAccessTest.cpp
)
target_link_libraries(test_access_rights PRIVATE pendrel_dbtestsupport pendrel_access pendrel_server)
target_compile_definitions(test_access_rights PRIVATE
  PENDREL_FAKE_ACCESS_TERMINAL="${CMAKE_SOURCE_DIR}/scripts/fake-access-terminal")

# "pendrel access" on a demo site.
add_test(NAME cli.access COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli/access.sh $<TARGET_FILE:pendrel>)

# Controller logins handed to the clocking writer (the login queue feeds the
# clockings as the access tables feed the controllers).
pendrel_add_test_program(test_controller_logins intake/ControllerLoginsTest.cpp)
target_link_libraries(test_controller_logins PRIVATE pendrel_dbtestsupport pendrel_intake)
# The login step as a process of its own, killed at random points by the test.
add_executable(login_kill_child intake/LoginKillChild.cpp)
target_link_libraries(login_kill_child PRIVATE pendrel_intake)
add_dependencies(test_controller_logins login_kill_child)
target_compile_definitions(test_controller_logins PRIVATE LOGIN_KILL_CHILD="$<TARGET_FILE:login_kill_child>")

# Who may use which biometric unit: the access job's step against simulated
# ZK and Anviz units.
pendrel_add_test_program(test_bioaccess access/BiometricAccessTest.cpp)
target_link_libraries(test_bioaccess PRIVATE pendrel_dbtestsupport pendrel_access pendrel_unitsim)
# "pendrel access units" against simulated ZK and Anviz units.
add_test(NAME cli.access_units COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli/access_units.sh $<TARGET_FILE:pendrel> $<TARGET_FILE:unitsim>)

# Anviz unit tests: the protocol's texts and parsers, the link against a
# scripted unit on 127.0.0.1, the simulated unit's command processor without
# sockets, the simulator over TCP, and the unitsim tool as the demo drives it.
pendrel_add_test_program(test_anviz
  anviz/AnvizProtocolTest.cpp
  anviz/AnvizLinkTest.cpp
  anviz/AnvizUnitStateTest.cpp
  anviz/AnvizSimulatorTest.cpp
)
target_link_libraries(test_anviz PRIVATE pendrel_anviz pendrel_unitsim)
target_compile_definitions(test_anviz PRIVATE UNITSIM_TOOL="$<TARGET_FILE:unitsim>")
add_dependencies(test_anviz unitsim)
add_test(NAME anviz.unitsim_anviz COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/anviz/unitsim_anviz.sh $<TARGET_FILE:unitsim>)

# The staff model, the templates and the master jobs: rule tables without a
# database, the transfers against the simulator on a test site.
pendrel_add_test_program(test_anviz_staff
  anviz/AnvizStaffRulesTest.cpp
  anviz/AnvizStaffTest.cpp
)
target_link_libraries(test_anviz_staff PRIVATE pendrel_dbtestsupport pendrel_server pendrel_anviz pendrel_unitsim)
# The unit list and its operations, and the attendance import, on test sites.
target_sources(test_anviz PRIVATE anviz/AnvizTestSite.h anviz/AnvizUnitManagerTest.cpp anviz/AnvizImportTest.cpp)
target_link_libraries(test_anviz PRIVATE pendrel_dbtestsupport pendrel_anviz)

# "pendrel run --once" importing from a simulated Anviz unit, killed at ten moments and run again.
add_test(NAME cli.anviz_import_kill COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli/anviz_import_kill.sh $<TARGET_FILE:pendrel> $<TARGET_FILE:unitsim>)
set_tests_properties(cli.anviz_import_kill PROPERTIES TIMEOUT 300)

# "pendrel anviz" against a simulated unit on a demo site.
add_test(NAME cli.anviz COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli/anviz.sh $<TARGET_FILE:pendrel> $<TARGET_FILE:unitsim>)

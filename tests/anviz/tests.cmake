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

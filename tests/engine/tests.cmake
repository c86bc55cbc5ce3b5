# Engine tests (templates, rounding, clocking to hours, breaks).
pendrel_add_test_program(test_engine
  engine/AbsencesTest.cpp
  engine/ApplyDayTemplateTest.cpp
  engine/BookingKillTest.cpp
  engine/BookingUnitTest.cpp
  engine/ClockingPairTest.cpp
  engine/ClockingRoundingTest.cpp
  engine/ClockingSite.h
  engine/ComplexBreaksTest.cpp
  engine/CreateWeekTest.cpp
  engine/DayRecalcJobTest.cpp
  engine/EngineErrorsTest.cpp
  engine/EngineSite.h
  engine/ExpectedTimesTest.cpp
  engine/FixDayTest.cpp
  engine/NchdImportTest.cpp
  engine/GapBreaksTest.cpp
  engine/ListBreaksTest.cpp
  engine/RepositoryTest.cpp
  engine/RoundMinutesTest.cpp
  engine/SchemeRepositoryTest.cpp
  engine/SynchQueueTest.cpp
  engine/WeekLookupTest.cpp
  engine/WriteEventTest.cpp
)
target_link_libraries(test_engine PRIVATE pendrel_dbtestsupport pendrel_engine)

# Overtime rules: pure tables, no database.
add_executable(test_overtime
  engine/OvertimeCasesTest.cpp
  engine/OvertimeFixture.h
  engine/OvertimeMarkingTest.cpp
  engine/OvertimeRulesTest.cpp
  engine/OvertimeWeekTest.cpp
  engine/DayRecalcTest.cpp
  engine/CompanyWorkTimeTest.cpp
  engine/WorkingTimeTest.cpp
)
target_link_libraries(test_overtime PRIVATE pendrel_testsupport pendrel_engine)
gtest_discover_tests(test_overtime DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The child the kill test books with and kills.
add_executable(engine_kill_child engine/KillChild.cpp)
target_link_libraries(engine_kill_child PRIVATE pendrel_dbtestsupport pendrel_engine)
add_dependencies(test_engine engine_kill_child)
target_compile_definitions(test_engine PRIVATE ENGINE_KILL_CHILD="$<TARGET_FILE:engine_kill_child>")

# The booking rules as tables over rows held in memory: no database, no site.
add_executable(test_engine_rules engine/DayRulesTest.cpp engine/NchdRotaTest.cpp)
target_link_libraries(test_engine_rules PRIVATE pendrel_testsupport pendrel_engine)
gtest_discover_tests(test_engine_rules DISCOVERY_TIMEOUT 60)

# Lunch breaks aligned: the rules as tables over a day's events, no database.
add_executable(test_align_rules engine/AlignClockingsTest.cpp)
target_link_libraries(test_align_rules PRIVATE pendrel_testsupport pendrel_engine)
gtest_discover_tests(test_align_rules DISCOVERY_TIMEOUT 60)

# Lunch breaks fixed on a demo site's employee database.
pendrel_add_test_program(test_align engine/AlignJobTest.cpp engine/EngineSite.h)
target_link_libraries(test_align PRIVATE pendrel_dbtestsupport pendrel_engine)

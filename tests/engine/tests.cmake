# Engine tests (templates, rounding, clocking to hours, breaks).
pendrel_add_test_program(test_engine
  engine/ApplyDayTemplateTest.cpp
  engine/ClockingPairTest.cpp
  engine/ClockingRoundingTest.cpp
  engine/ClockingSite.h
  engine/ComplexBreaksTest.cpp
  engine/CreateWeekTest.cpp
  engine/EngineErrorsTest.cpp
  engine/EngineSite.h
  engine/ExpectedTimesTest.cpp
  engine/GapBreaksTest.cpp
  engine/ListBreaksTest.cpp
  engine/RoundMinutesTest.cpp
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
)
target_link_libraries(test_overtime PRIVATE pendrel_testsupport pendrel_engine)
gtest_discover_tests(test_overtime DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

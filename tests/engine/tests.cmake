# Engine tests (templates, rounding, clocking to hours, breaks).
pendrel_add_test_program(test_engine
  engine/ApplyDayTemplateTest.cpp
  engine/ClockingRoundingTest.cpp
  engine/CreateWeekTest.cpp
  engine/EngineErrorsTest.cpp
  engine/EngineSite.h
  engine/ExpectedTimesTest.cpp
  engine/RoundMinutesTest.cpp
  engine/WeekLookupTest.cpp
)
target_link_libraries(test_engine PRIVATE pendrel_dbtestsupport pendrel_engine)

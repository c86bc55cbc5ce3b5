# Engine tests (templates, rounding, clocking to hours, breaks).
pendrel_add_test_program(test_engine
  engine/EngineErrorsTest.cpp
)
target_link_libraries(test_engine PRIVATE pendrel_dbtestsupport pendrel_engine)

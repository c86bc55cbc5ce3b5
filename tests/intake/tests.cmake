# Intake tests (clock file formats, imports, the clocking writer).
pendrel_add_test_program(test_intake
  intake/ClockFileCopiesTest.cpp
  intake/ClockFileImportTest.cpp
  intake/ClockFormatExamplesTest.cpp
  intake/ClockLinesTest.cpp
  intake/CustomerExportTest.cpp
  intake/CustomerImportTest.cpp
  intake/HonourImportTest.cpp
  intake/HonourSectionsTest.cpp
)
target_link_libraries(test_intake PRIVATE pendrel_intake)

# The libFuzzer target of the line and section cutters (built with clang++
# when it is there, skipped otherwise).
add_subdirectory(fuzz)

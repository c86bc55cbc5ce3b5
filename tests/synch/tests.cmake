# The synch list: the walk, its locks and texts, and the saved list (no database).
add_executable(test_synch synch/SynchListTest.cpp)
target_link_libraries(test_synch PRIVATE pendrel_testsupport pendrel_synch)
gtest_discover_tests(test_synch DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# Locks of an ended run, on a site database.
pendrel_add_test_program(test_synch_db synch/HeldLocksTest.cpp synch/SiteSynchHostTest.cpp synch/RecalcFailuresTest.cpp)
target_link_libraries(test_synch_db PRIVATE pendrel_dbtestsupport pendrel_synch)

# The synch list: the walk, its locks and texts, and the saved list (no database).
add_executable(test_synch synch/SynchListTest.cpp synch/SynchInboxTest.cpp)
target_link_libraries(test_synch PRIVATE pendrel_testsupport pendrel_synch)
gtest_discover_tests(test_synch DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# Locks of an ended run, the run on a site database, failed days' reports,
# and rows that do not depend on the order of bookings and runs.
pendrel_add_test_program(test_synch_db synch/HeldLocksTest.cpp synch/SiteSynchHostTest.cpp
  synch/RecalcFailuresTest.cpp synch/RecalcHistoryTest.cpp synch/SynchQueueTest.cpp)
target_link_libraries(test_synch_db PRIVATE pendrel_dbtestsupport pendrel_synch)

# The synch list against a client on the same employee database: a second
# connection, and isql-fb as a second process.
pendrel_add_test_program(test_synch_concurrency synch/SynchConcurrencyTest.cpp)
target_link_libraries(test_synch_concurrency PRIVATE pendrel_dbtestsupport pendrel_synch)

# The synch server's pass, Start/Stop/Exit and automatic run (no database).
add_executable(test_synch_server synch/SynchServerTest.cpp)
target_link_libraries(test_synch_server PRIVATE pendrel_testsupport pendrel_synch)
gtest_discover_tests(test_synch_server DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# Synch files: reading and erasing sections, the server's request run with a
# fake host, its daily files, and the INI write lock (no database).
add_executable(test_synch_files synch/SynchFilesTest.cpp synch/SynchFileRequestsTest.cpp
  synch/SynchServerFilesTest.cpp synch/IniWriteLockTest.cpp)
target_link_libraries(test_synch_files PRIVATE pendrel_testsupport pendrel_synchfiles)
gtest_discover_tests(test_synch_files DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

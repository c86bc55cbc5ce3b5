# Anviz unit tests: the protocol's texts and parsers, the link against a
# scripted unit on 127.0.0.1.
pendrel_add_test_program(test_anviz
  anviz/AnvizProtocolTest.cpp
  anviz/AnvizLinkTest.cpp
)
target_link_libraries(test_anviz PRIVATE pendrel_testsupport pendrel_anviz)

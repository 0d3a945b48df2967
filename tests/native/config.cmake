# The compiled-in configuration: the grants the pages were built against, what the
# program starts with, and the embedded page build.
add_executable(config_tests
  ${CMAKE_CURRENT_LIST_DIR}/config_grants_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config_embedded_build_test.cpp)
target_link_libraries(config_tests PRIVATE brisklist_config shell_core GTest::gtest_main)
target_compile_definitions(config_tests PRIVATE BRISKLIST_DIST_DIR="${BRISKLIST_DIST_DIR}")
add_test(NAME config_tests COMMAND config_tests)

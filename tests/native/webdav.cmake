# WebDAV transport: names, URLs, texts and overlapping calls. The exchanges
# with real servers are covered by tests/webdav/ (vitest + brisklist-webdav).
include(GoogleTest)

add_executable(webdav_unit_tests
  ${CMAKE_CURRENT_LIST_DIR}/webdav_concurrency_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webdav_roots_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webdav_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webdav_url_test.cpp)
target_link_libraries(webdav_unit_tests PRIVATE brisklist_webdav GTest::gtest_main Threads::Threads)
gtest_discover_tests(webdav_unit_tests)

# The roots the build embeds leave out an authority added on the build machine;
# checked on a fake system root, so it holds on any machine.
add_test(NAME webdav_roots_leave_out_local_authorities
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/roots-fixture
          -P ${CMAKE_CURRENT_LIST_DIR}/webdav_roots_local_authority.cmake)

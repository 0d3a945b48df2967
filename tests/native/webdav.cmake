# Pure logic of the WebDAV transport: names, URLs and texts. The exchanges
# with real servers are covered by tests/webdav/ (vitest + brisklist-webdav).
include(GoogleTest)

add_executable(webdav_unit_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/webdav_roots_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/webdav_text_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/webdav_url_test.cpp)
target_link_libraries(webdav_unit_tests PRIVATE brisklist_webdav GTest::gtest_main)
gtest_discover_tests(webdav_unit_tests)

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

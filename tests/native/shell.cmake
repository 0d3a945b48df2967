# Window-shell tests: assets, arguments, events, SQL and window state, and the pages'
# last word at exit. They know no application; only shell_x11_tests needs a display.
add_executable(shell_tests
  ${CMAKE_CURRENT_LIST_DIR}/shell_assets_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_commands_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_events_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_sql_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_window_state_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_single_instance_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_replace_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_asset_gen_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_main_loop_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_worker_pool_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_page_scoped_test.cpp)
pkg_check_modules(SHELL_TEST_BROTLI REQUIRED IMPORTED_TARGET libbrotlienc)
target_link_libraries(shell_tests PRIVATE shell PkgConfig::SHELL_TEST_BROTLI GTest::gtest_main)
# A launch as a process of its own, for the single-instance tests.
add_executable(shell_instance_launch ${CMAKE_CURRENT_LIST_DIR}/shell_instance_launch.cpp)
target_link_libraries(shell_instance_launch PRIVATE shell)
target_compile_definitions(shell_tests PRIVATE ASSET_GEN="$<TARGET_FILE:asset_gen>"
  INSTANCE_LAUNCH="$<TARGET_FILE:shell_instance_launch>")
add_dependencies(shell_tests asset_gen shell_instance_launch)
add_test(NAME shell_tests COMMAND shell_tests)

# The pages' last word at exit and the order of keys and clicks, with real web
# views; the web view's own menu.
add_executable(shell_x11_tests ${CMAKE_CURRENT_LIST_DIR}/shell_x11_pages_at_exit_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_x11_input_order_test.cpp ${CMAKE_CURRENT_LIST_DIR}/shell_x11_context_menu_test.cpp)
target_link_libraries(shell_x11_tests PRIVATE shell GTest::gtest)
brisklist_add_x11_test(shell_x11_tests)

# Not a test: run by bench/native.bench.sh.
add_executable(shell_sql_bench ${CMAKE_CURRENT_LIST_DIR}/shell_sql_bench.cpp)
target_link_libraries(shell_sql_bench PRIVATE shell_core)

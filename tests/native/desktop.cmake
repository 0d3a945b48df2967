# Desktop integration tests. The X11 ones run on a private Xvfb inside their own
# D-Bus session, so they need no desktop and leave no daemons behind.
add_executable(desktop_unit_tests
  ${CMAKE_CURRENT_LIST_DIR}/desktop_backup_files_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_pure_test.cpp)
target_link_libraries(desktop_unit_tests PRIVATE brisklist_desktop_platform GTest::gtest_main)
add_test(NAME desktop_unit_tests COMMAND desktop_unit_tests)

# One binary, one file per facility; the shared helpers are in desktop_x11_support.h.
add_executable(desktop_x11_tests
  ${CMAKE_CURRENT_LIST_DIR}/desktop_x11_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_x11_dialog_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_x11_file_input_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_x11_display_backend_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_x11_notification_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_x11_screen_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_x11_shortcut_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_x11_theme_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_x11_tray_test.cpp)
target_link_libraries(desktop_x11_tests PRIVATE brisklist_desktop GTest::gtest)
brisklist_add_x11_test(desktop_x11_tests)

add_executable(desktop_rules_tests
  ${CMAKE_CURRENT_LIST_DIR}/desktop_rules_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_database_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_config_thread_test.cpp)
target_link_libraries(desktop_rules_tests PRIVATE brisklist_desktop GTest::gtest_main)
add_test(NAME desktop_rules_tests COMMAND desktop_rules_tests)

# "Another program" for the desktop tests (tests/desktop): holds key combinations,
# plays a full-screen window or runs an XEmbed system tray. Built beside the program.
add_executable(desktop_x11_helper ${CMAKE_CURRENT_LIST_DIR}/desktop_x11_helper.cpp)
target_link_libraries(desktop_x11_helper PRIVATE PkgConfig::DESKTOP_DEPS)
set_target_properties(desktop_x11_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The WebDAV password in a real Secret Service (a private bus with an unlocked
# gnome-keyring), and its failure where no Secret Service exists.
add_executable(desktop_secrets_tests ${CMAKE_CURRENT_LIST_DIR}/desktop_secrets_test.cpp)
target_link_libraries(desktop_secrets_tests PRIVATE brisklist_desktop GTest::gtest_main)
set(BRISKLIST_WITH_KEYRING ${CMAKE_CURRENT_LIST_DIR}/../keyring/with-keyring.sh)
add_test(NAME desktop_secrets_keyring_tests
  COMMAND ${BRISKLIST_WITH_KEYRING} --keyring $<TARGET_FILE:desktop_secrets_tests> --gtest_filter=Keyring.*)
add_test(NAME desktop_secrets_unavailable_tests
  COMMAND ${BRISKLIST_WITH_KEYRING} $<TARGET_FILE:desktop_secrets_tests> --gtest_filter=Unavailable.*)

# The main loop's answer to the window manager's ping, timed from outside (the
# hostile-page benchmark, tests/desktop/hostile.bench-driver.ts). Built beside the program.
add_executable(x_ping ${CMAKE_CURRENT_LIST_DIR}/x_ping.cpp)
target_link_libraries(x_ping PRIVATE PkgConfig::DESKTOP_DEPS)
set_target_properties(x_ping PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

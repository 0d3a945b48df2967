# Desktop integration: the quick-panel window, tray, global shortcut, window
# rules, the application's native commands and the platform facilities behind
# the dialogs, notifications and start at login.
pkg_check_modules(DESKTOP_DEPS REQUIRED IMPORTED_TARGET
  gtk+-3.0 gdk-x11-3.0 x11 libnotify ayatana-appindicator3-0.1)
find_package(nlohmann_json REQUIRED)

set(BRISKLIST_SHELL_DIR ${CMAKE_CURRENT_LIST_DIR}/../shell)

add_library(brisklist_desktop_platform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/backup_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/global_shortcut.cpp
  ${BRISKLIST_SHELL_DIR}/autostart.cpp
  ${BRISKLIST_SHELL_DIR}/dialog.cpp
  ${BRISKLIST_SHELL_DIR}/notification.cpp
  ${BRISKLIST_SHELL_DIR}/tray.cpp)
target_include_directories(brisklist_desktop_platform PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${BRISKLIST_SHELL_DIR})
target_link_libraries(brisklist_desktop_platform PUBLIC PkgConfig::DESKTOP_DEPS nlohmann_json::nlohmann_json Threads::Threads)

# Desktop integration: the quick-panel window, tray, global shortcut, window
# rules, the application's native commands and the platform facilities behind
# the dialogs, notifications and start at login.
pkg_check_modules(DESKTOP_DEPS REQUIRED IMPORTED_TARGET GLOBAL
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
target_link_libraries(brisklist_desktop_platform PUBLIC PkgConfig::DESKTOP_DEPS nlohmann_json::nlohmann_json Threads::Threads
  brisklist_shell_core)

# The window rules, the application's commands and the facilities, on top of the
# window shell. The program links this when it exists (and then registers the
# dialog, notification and start-at-login facilities).
add_library(brisklist_desktop STATIC
  ${CMAKE_CURRENT_LIST_DIR}/setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drawer_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_platform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/color_scheme.cpp
  ${BRISKLIST_SHELL_DIR}/dialog_facility.cpp
  ${BRISKLIST_SHELL_DIR}/notification_facility.cpp
  ${BRISKLIST_SHELL_DIR}/autostart_facility.cpp)
target_include_directories(brisklist_desktop PUBLIC
  ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/.. ${CMAKE_CURRENT_LIST_DIR}/../..)
target_compile_definitions(brisklist_desktop PUBLIC BRISKLIST_HAVE_DESKTOP)
target_link_libraries(brisklist_desktop PUBLIC brisklist_desktop_platform)
if(TARGET brisklist_shell)
  target_link_libraries(brisklist_desktop PUBLIC brisklist_shell)
endif()
if(TARGET brisklist_webdav)
  target_compile_definitions(brisklist_desktop PRIVATE BRISKLIST_HAVE_WEBDAV)
  target_link_libraries(brisklist_desktop PUBLIC brisklist_webdav)
endif()

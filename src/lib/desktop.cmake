# Desktop integration: the quick-panel window, tray, global shortcut, window
# rules, the application's native commands and the platform facilities behind
# the dialogs, notifications and start at login.
pkg_check_modules(DESKTOP_DEPS REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0 gdk-x11-3.0 x11)
# Headers only: these two are loaded on first use (platform/*_on_demand.cpp), so
# the program's start does not pay for them.
pkg_check_modules(ON_DEMAND_DEPS REQUIRED libnotify ayatana-appindicator3-0.1)
find_package(nlohmann_json REQUIRED)
# The WebDAV password goes to the desktop's Secret Service.
pkg_check_modules(SECRET_DEPS REQUIRED IMPORTED_TARGET GLOBAL libsecret-1)

set(BRISKLIST_PLATFORM_DIR ${CMAKE_CURRENT_LIST_DIR}/platform)

add_library(brisklist_desktop_platform STATIC
  ${BRISKLIST_PLATFORM_DIR}/backup_files.cpp
  ${BRISKLIST_PLATFORM_DIR}/backup_pieces.cpp
  ${BRISKLIST_PLATFORM_DIR}/screen_queries.cpp
  ${BRISKLIST_PLATFORM_DIR}/global_shortcut.cpp
  ${BRISKLIST_PLATFORM_DIR}/autostart.cpp
  ${BRISKLIST_PLATFORM_DIR}/dialog.cpp
  ${BRISKLIST_PLATFORM_DIR}/notification.cpp
  ${BRISKLIST_PLATFORM_DIR}/notify_on_demand.cpp
  ${BRISKLIST_PLATFORM_DIR}/tray.cpp
  ${BRISKLIST_PLATFORM_DIR}/indicator_on_demand.cpp)
target_include_directories(brisklist_desktop_platform PUBLIC ${ON_DEMAND_DEPS_INCLUDE_DIRS})
target_link_libraries(brisklist_desktop_platform PUBLIC PkgConfig::DESKTOP_DEPS nlohmann_json::nlohmann_json Threads::Threads
  shell_core ${CMAKE_DL_LIBS})

# The window rules, the application's commands and the facilities, on top of the
# window shell.
add_library(brisklist_desktop STATIC
  ${CMAKE_CURRENT_LIST_DIR}/setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tray_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drawer_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drawer_watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backup_transfers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database_bounds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/color_scheme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/secrets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_platform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog_facility.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notification_facility.cpp
  ${CMAKE_CURRENT_LIST_DIR}/autostart_facility.cpp)
target_link_libraries(brisklist_desktop PUBLIC brisklist_desktop_platform shell brisklist_webdav brisklist_config
  PkgConfig::SECRET_DEPS)

# The statements with which the pages make and migrate their schema, taken from the
# pages' own source at build time: the only ones the SQL facility lets change it
# (database_bounds.cpp).
find_program(NODE node REQUIRED)
set(BRISKLIST_SCHEMA_STATEMENTS ${CMAKE_CURRENT_BINARY_DIR}/generated/schema_statements.inc)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/generated)
add_custom_command(
  OUTPUT ${BRISKLIST_SCHEMA_STATEMENTS}
  COMMAND ${NODE} scripts/schema-statements.mjs pages/data/schema.ts ${BRISKLIST_SCHEMA_STATEMENTS}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/pages/data/schema.ts ${CMAKE_SOURCE_DIR}/scripts/schema-statements.mjs
  COMMENT "Listing the pages' schema statements"
  VERBATIM)
target_sources(brisklist_desktop PRIVATE ${BRISKLIST_SCHEMA_STATEMENTS})
target_include_directories(brisklist_desktop PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)

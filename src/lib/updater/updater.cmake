# Self-update: manifest check, download, minisign verification (libsodium) and
# replacement of our executable, plus the facility that gives it to the pages.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_package(nlohmann_json REQUIRED)

add_library(brisklist_updater STATIC
  ${CMAKE_CURRENT_LIST_DIR}/updater.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_minisign.cpp)
brisklist_include_root(brisklist_updater updater lib/updater ${CMAKE_CURRENT_LIST_DIR})
# The libcurl handle owners and set-up are shared with the WebDAV transport.
target_link_libraries(brisklist_updater PUBLIC brisklist_http shell_core PkgConfig::SODIUM
  nlohmann_json::nlohmann_json)

add_library(brisklist_updater_facility STATIC ${CMAKE_CURRENT_LIST_DIR}/updater_facility.cpp)
target_link_libraries(brisklist_updater_facility PUBLIC brisklist_updater shell_core)

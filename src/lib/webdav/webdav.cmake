# WebDAV transport: the three commands as a library without any window-shell
# dependency, and the brisklist-webdav driver used by the server tests.

add_library(brisklist_webdav STATIC
  ${CMAKE_CURRENT_LIST_DIR}/webdav.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webdav_http.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webdav_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webdav_url.cpp)
brisklist_include_root(brisklist_webdav webdav lib/webdav ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(brisklist_webdav PUBLIC brisklist_http shell_core_headers)

add_executable(brisklist-webdav ${CMAKE_CURRENT_LIST_DIR}/webdav_cli.cpp)
target_link_libraries(brisklist-webdav PRIVATE brisklist_webdav)
set_target_properties(brisklist-webdav PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

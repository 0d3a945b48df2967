# WebDAV transport: the three commands as a library without any window-shell
# dependency, and the brisklist-webdav driver used by the server tests.

find_package(CURL REQUIRED)

# Debian builds this bundle from the Mozilla root program's list. It is
# compiled in, so the program never reads the system's store at run time.
set(BRISKLIST_ROOTS_BUNDLE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
    "PEM bundle of trusted roots compiled into the WebDAV client")
if(NOT EXISTS "${BRISKLIST_ROOTS_BUNDLE}")
  message(FATAL_ERROR "Root certificate bundle not found: ${BRISKLIST_ROOTS_BUNDLE} (install ca-certificates)")
endif()

set(BRISKLIST_ROOTS_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/webdav_roots.cpp")
add_custom_command(
  OUTPUT "${BRISKLIST_ROOTS_SOURCE}"
  COMMAND ${CMAKE_COMMAND} -DINPUT=${BRISKLIST_ROOTS_BUNDLE} -DOUTPUT=${BRISKLIST_ROOTS_SOURCE}
          -P "${CMAKE_CURRENT_LIST_DIR}/webdav_embed_roots.cmake"
  DEPENDS "${BRISKLIST_ROOTS_BUNDLE}" "${CMAKE_CURRENT_LIST_DIR}/webdav_embed_roots.cmake"
  COMMENT "Embedding the root certificate list"
  VERBATIM)

add_library(brisklist_webdav STATIC
  ${CMAKE_CURRENT_LIST_DIR}/webdav.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webdav_http.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webdav_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webdav_url.cpp
  "${BRISKLIST_ROOTS_SOURCE}")
target_include_directories(brisklist_webdav PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_features(brisklist_webdav PUBLIC cxx_std_20)
target_link_libraries(brisklist_webdav PUBLIC CURL::libcurl)

add_executable(brisklist-webdav ${CMAKE_CURRENT_LIST_DIR}/webdav_cli.cpp)
target_link_libraries(brisklist-webdav PRIVATE brisklist_webdav)
set_target_properties(brisklist-webdav PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

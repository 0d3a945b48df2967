# WebDAV transport: the three commands as a library without any window-shell
# dependency, and the brisklist-webdav driver used by the server tests.

find_package(CURL REQUIRED)

# The roots (see webdav_roots_folder.cmake for which) are compiled in, so the
# program never reads the system's store at run time.
include(${CMAKE_CURRENT_LIST_DIR}/webdav_roots_folder.cmake)
brisklist_roots_folder(BRISKLIST_DEFAULT_ROOTS_DIR "")
set(BRISKLIST_ROOTS_DIR "${BRISKLIST_DEFAULT_ROOTS_DIR}" CACHE PATH
    "Folder of PEM root certificates (*.crt) compiled into the WebDAV client")
file(GLOB BRISKLIST_ROOT_FILES CONFIGURE_DEPENDS "${BRISKLIST_ROOTS_DIR}/*.crt")
if(NOT BRISKLIST_ROOT_FILES)
  message(FATAL_ERROR "No root certificates in ${BRISKLIST_ROOTS_DIR} (install ca-certificates)")
endif()

set(BRISKLIST_ROOTS_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/webdav_roots.cpp")
add_custom_command(
  OUTPUT "${BRISKLIST_ROOTS_SOURCE}"
  COMMAND ${CMAKE_COMMAND} -DINPUT_DIR=${BRISKLIST_ROOTS_DIR} -DOUTPUT=${BRISKLIST_ROOTS_SOURCE}
          -P "${CMAKE_CURRENT_LIST_DIR}/webdav_embed_roots.cmake"
  DEPENDS ${BRISKLIST_ROOT_FILES} "${CMAKE_CURRENT_LIST_DIR}/webdav_embed_roots.cmake"
  COMMENT "Embedding the root certificate list"
  VERBATIM)

add_library(brisklist_webdav STATIC
  ${CMAKE_CURRENT_LIST_DIR}/curl_on_demand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webdav.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webdav_http.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webdav_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webdav_url.cpp
  "${BRISKLIST_ROOTS_SOURCE}")
target_compile_features(brisklist_webdav PUBLIC cxx_std_20)
# libcurl's headers only: curl_on_demand.cpp loads the library on first use, so
# the program's start does not pay for it.
target_include_directories(brisklist_webdav PUBLIC ${CURL_INCLUDE_DIRS})
target_link_libraries(brisklist_webdav PUBLIC ${CMAKE_DL_LIBS})

add_executable(brisklist-webdav ${CMAKE_CURRENT_LIST_DIR}/webdav_cli.cpp)
target_link_libraries(brisklist-webdav PRIVATE brisklist_webdav)
set_target_properties(brisklist-webdav PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

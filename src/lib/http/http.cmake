# HTTP for the application's libraries: libcurl's handles and set-up, libcurl
# loaded on first use, and the trust roots compiled into the program. Shared by
# the WebDAV transport and the updater.

find_package(CURL REQUIRED)

# The roots (see roots_folder.cmake for which) are compiled in, so the
# program never reads the system's store at run time.
include(${CMAKE_CURRENT_LIST_DIR}/roots_folder.cmake)
brisklist_roots_folder(BRISKLIST_DEFAULT_ROOTS_DIR "")
set(BRISKLIST_ROOTS_DIR "${BRISKLIST_DEFAULT_ROOTS_DIR}" CACHE PATH
    "Folder of PEM root certificates (*.crt) compiled into the program's HTTP client")
file(GLOB BRISKLIST_ROOT_FILES CONFIGURE_DEPENDS "${BRISKLIST_ROOTS_DIR}/*.crt")
if(NOT BRISKLIST_ROOT_FILES)
  message(FATAL_ERROR "No root certificates in ${BRISKLIST_ROOTS_DIR} (install ca-certificates)")
endif()

set(BRISKLIST_ROOTS_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/http_roots.cpp")
add_custom_command(
  OUTPUT "${BRISKLIST_ROOTS_SOURCE}"
  COMMAND ${CMAKE_COMMAND} -DINPUT_DIR=${BRISKLIST_ROOTS_DIR} -DOUTPUT=${BRISKLIST_ROOTS_SOURCE}
          -P "${CMAKE_CURRENT_LIST_DIR}/embed_roots.cmake"
  DEPENDS ${BRISKLIST_ROOT_FILES} "${CMAKE_CURRENT_LIST_DIR}/embed_roots.cmake"
  COMMENT "Embedding the root certificate list"
  VERBATIM)

add_library(brisklist_http STATIC
  ${CMAKE_CURRENT_LIST_DIR}/curl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/curl_on_demand.cpp
  "${BRISKLIST_ROOTS_SOURCE}")
brisklist_include_root(brisklist_http http lib/http ${CMAKE_CURRENT_LIST_DIR})
target_compile_features(brisklist_http PUBLIC cxx_std_20)
# libcurl's headers only: curl_on_demand.cpp loads the library on first use, so
# the program's start does not pay for it.
target_include_directories(brisklist_http PUBLIC ${CURL_INCLUDE_DIRS})
target_link_libraries(brisklist_http PUBLIC shell_core_headers ${CMAKE_DL_LIBS})

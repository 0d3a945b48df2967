# A machine whose administrator added an authority of their own: the roots the
# build embeds are the Mozilla list alone, without it. Runs on a fake system root
# made here, so it tests the rule whether or not this machine has such an authority.
# Usage: cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<scratch folder> -P webdav_roots_local_authority.cmake
set(root "${WORK_DIR}/system")
file(REMOVE_RECURSE "${WORK_DIR}")

# Three real certificates: two stay in the fake Mozilla list, the third plays the
# authority added on this machine (in its own folder and in the merged bundle).
file(GLOB real LIST_DIRECTORIES false "/usr/share/ca-certificates/mozilla/*.crt")
list(SORT real)
list(LENGTH real real_count)
if(real_count LESS 3)
  message(FATAL_ERROR "needs the ca-certificates package")
endif()
list(GET real 0 first)
list(GET real 1 second)
list(GET real 2 local_authority)
file(COPY "${first}" "${second}" DESTINATION "${root}/usr/share/ca-certificates/mozilla")
file(COPY "${local_authority}" DESTINATION "${root}/usr/local/share/ca-certificates")
file(READ "${first}" a)
file(READ "${second}" b)
file(READ "${local_authority}" c)
file(WRITE "${root}/etc/ssl/certs/ca-certificates.crt" "${a}${b}${c}")
file(COPY "${local_authority}" DESTINATION "${root}/etc/ssl/certs")

include("${SOURCE_DIR}/src/lib/http/roots_folder.cmake")
brisklist_roots_folder(folder "${root}")
set(output "${WORK_DIR}/roots.cpp")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -DINPUT_DIR=${folder} -DOUTPUT=${output} -P "${SOURCE_DIR}/src/lib/http/embed_roots.cmake"
  RESULT_VARIABLE embedded)
if(NOT embedded EQUAL 0)
  message(FATAL_ERROR "embedding the roots failed")
endif()

file(READ "${output}" text)
file(SIZE "${first}" first_size)
file(SIZE "${second}" second_size)
math(EXPR expected_bytes "${first_size} + ${second_size}")
if(NOT text MATCHES "Generated from the 2 certificates in ")
  message(FATAL_ERROR "the roots are not exactly the Mozilla list:\n${text}")
endif()
if(NOT text MATCHES "kRoots\\), ${expected_bytes}\\)")
  message(FATAL_ERROR "the roots carry more than the two Mozilla certificates (expected ${expected_bytes} bytes)")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "the locally added authority stays out")

# The desktop program build/brisklist: start-up on top of the desktop library.
add_executable(brisklist ${CMAKE_CURRENT_LIST_DIR}/main.cpp ${CMAKE_CURRENT_LIST_DIR}/run.cpp)
set_target_properties(brisklist PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_libraries(brisklist PRIVATE brisklist_desktop brisklist_updater_facility)

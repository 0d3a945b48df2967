# The desktop program build/brisklist: start-up plus the window shell, and the
# desktop and WebDAV libraries when their areas are present.
add_executable(brisklist ${CMAKE_CURRENT_LIST_DIR}/main.cpp ${CMAKE_CURRENT_LIST_DIR}/run.cpp)
set_target_properties(brisklist PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_include_directories(brisklist PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(brisklist PRIVATE brisklist_shell)

if(TARGET brisklist_desktop)
  # The desktop library carries the hooks (setup.cpp, commands.cpp) and the dialog,
  # notification and autostart facilities.
  target_link_libraries(brisklist PRIVATE brisklist_desktop)
  target_compile_definitions(brisklist PRIVATE BRISKLIST_HAVE_DESKTOP=1)
else()
  target_sources(brisklist PRIVATE ${CMAKE_CURRENT_LIST_DIR}/setup.cpp ${CMAKE_CURRENT_LIST_DIR}/commands.cpp)
endif()
if(TARGET brisklist_webdav)
  target_link_libraries(brisklist PRIVATE brisklist_webdav)
endif()
if(TARGET brisklist_updater_facility)
  target_link_libraries(brisklist PRIVATE brisklist_updater_facility)
  target_compile_definitions(brisklist PRIVATE BRISKLIST_HAVE_UPDATER=1)
endif()

# The updater against a local https server (tests/native/updater_server.py) with a
# certificate authority and minisign keys made at test time.
if(TARGET brisklist_updater)
  find_program(MINISIGN minisign)
  find_program(OPENSSL openssl)
  add_executable(updater_tests ${CMAKE_CURRENT_LIST_DIR}/updater_test.cpp)
  target_compile_definitions(updater_tests PRIVATE
    UPDATER_SERVER_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/updater_server.py")
  target_link_libraries(updater_tests PRIVATE brisklist_updater brisklist_updater_facility GTest::gtest_main)
  if(MINISIGN AND OPENSSL)
    gtest_discover_tests(updater_tests)
  else()
    message(WARNING "minisign or openssl missing: the updater tests are not run (scripts/deps.sh installs them)")
  endif()
endif()

# Whole runs of the demo, headless and in-process, from the menu to the end page. They need the
# shell and the hosts, which other parts define: set up at the end.
function(vd_integration_tests)
  if(NOT TARGET vd_host OR NOT TARGET vd_shell)
    message(STATUS "integration tests not configured: no vd_host or vd_shell")
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/integration/*.cpp)
  vd_test(test_integration SOURCES ${tests} LIBS vd_host vd_shell)
endfunction()
cmake_language(DEFER CALL vd_integration_tests)

# Whole runs of the demo (tests/integration), headless and in-process, from the menu to the end
# page.
file(GLOB VD_INTEGRATION_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/integration/*.cpp)
vd_test(test_integration SOURCES ${VD_INTEGRATION_TESTS} LIBS vd_host vd_shell)

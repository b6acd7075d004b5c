# The sections (src/sections): one folder each, collected here so that a new file needs no
# change to the build. Their tests live in tests/sections.
file(GLOB_RECURSE VD_SECTION_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/sections/*.cpp)
vd_library(vd_sections SOURCES ${VD_SECTION_SOURCES}
  LIBS vd_display vd_sound vd_data_fonts vd_data_texts vd_data_art vd_display_tables vd_pc)

file(GLOB VD_SECTION_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/sections/*.cpp)
vd_test(test_sections SOURCES ${VD_SECTION_TESTS} LIBS vd_host vd_shell vd_sections)

# Display services (src/display): set-ups, retrace wait, palette loader, the glyph and logo drawers,
# the random generator and the trigonometric lookups.
file(GLOB VD_DISPLAY_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/display/display*.cpp
     ${CMAKE_SOURCE_DIR}/src/display/setups*.cpp)
vd_library(vd_display SOURCES ${VD_DISPLAY_SOURCES} src/display/text.cpp
  LIBS vd_pc vd_data_fonts)

vd_library(vd_display_tables SOURCES
  src/display/random.cpp
  src/display/trig.cpp
  LIBS vd_data_fonts)

vd_test(test_display SOURCES tests/display/setups_test.cpp tests/display/random_test.cpp tests/display/trig_test.cpp
  LIBS vd_display vd_display_tables)

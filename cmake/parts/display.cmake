# Display services: set-ups, retrace wait, palette loader and the glyph drawers.
file(GLOB VD_DISPLAY_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/display/display*.cpp
     ${CMAKE_SOURCE_DIR}/src/display/setups*.cpp)
vd_library(vd_display SOURCES ${VD_DISPLAY_SOURCES} src/display/text.cpp
  LIBS vd_pc vd_data_fonts)

vd_test(test_display SOURCES tests/display/setups_test.cpp LIBS vd_display)

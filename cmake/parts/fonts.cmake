# Fonts, character map, logo picture, sine table and random seeds (src/data), built by fontgen.

set(VD_FONT_FILE /usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf CACHE FILEPATH
    "Bold sans outline font the GlyphFont is rasterised from")
if(NOT EXISTS ${VD_FONT_FILE})
  message(FATAL_ERROR "GlyphFont source font not found: ${VD_FONT_FILE} (Debian package fonts-liberation2)")
endif()

add_executable(fontgen
  tools/fontgen/main.cpp
  tools/fontgen/text.cpp
  tools/fontgen/tables.cpp
  tools/fontgen/art.cpp
  tools/fontgen/glyphs.cpp
  tools/fontgen/raster.cpp
  src/data/charmap.cpp)
target_include_directories(fontgen PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tools/fontgen)
target_link_libraries(fontgen PRIVATE PkgConfig::FREETYPE)
vd_warnings(fontgen)

add_custom_command(
  OUTPUT ${VD_GEN_DIR}/glyph_font.cpp
  COMMAND fontgen glyphs ${VD_FONT_FILE} ${CMAKE_SOURCE_DIR}/tools/fontgen/glyphs.txt ${VD_GEN_DIR}/glyph_font.cpp
  DEPENDS fontgen ${CMAKE_SOURCE_DIR}/tools/fontgen/glyphs.txt ${VD_FONT_FILE}
  COMMENT "Rasterising the GlyphFont"
  VERBATIM)
add_custom_command(
  OUTPUT ${VD_GEN_DIR}/block_font.cpp
  COMMAND fontgen block ${CMAKE_SOURCE_DIR}/src/data/blockfont.txt ${VD_GEN_DIR}/block_font.cpp
  DEPENDS fontgen ${CMAKE_SOURCE_DIR}/src/data/blockfont.txt
  COMMENT "Converting the BlockFont"
  VERBATIM)
add_custom_command(
  OUTPUT ${VD_GEN_DIR}/logo_picture.cpp
  COMMAND fontgen logo ${CMAKE_SOURCE_DIR}/src/data/logo.txt ${VD_GEN_DIR}/logo_picture.cpp
  DEPENDS fontgen ${CMAKE_SOURCE_DIR}/src/data/logo.txt
  COMMENT "Converting the logo picture"
  VERBATIM)
add_custom_command(
  OUTPUT ${VD_GEN_DIR}/tables.cpp
  COMMAND fontgen tables ${VD_GEN_DIR}/tables.cpp
  DEPENDS fontgen
  COMMENT "Computing the sine table and the random seeds"
  VERBATIM)

vd_library(vd_data_fonts SOURCES
  src/data/charmap.cpp
  ${VD_GEN_DIR}/glyph_font.cpp
  ${VD_GEN_DIR}/block_font.cpp
  ${VD_GEN_DIR}/logo_picture.cpp
  ${VD_GEN_DIR}/tables.cpp)

# The test also writes the PNG export of the fonts and the logo, which the hosts own.
vd_test(test_fonts SOURCES tests/data/fonts_test.cpp LIBS vd_data_fonts vd_host_assets)

# The sections' generated pictures, paths and tables (src/data/art.h).
add_executable(artgen
  tools/artgen/main.cpp tools/artgen/emit.cpp tools/artgen/preview.cpp tools/artgen/stb_impl.cpp
  tools/artgen/rings.cpp tools/artgen/pen.cpp tools/artgen/stars.cpp tools/artgen/scroller.cpp
  tools/artgen/objects.cpp)
vd_warnings(artgen)
set_source_files_properties(tools/artgen/stb_impl.cpp PROPERTIES COMPILE_OPTIONS "-w")

set(VD_ART_DIR ${CMAKE_SOURCE_DIR}/src/data/art)
# The handwriting's strokes come from the Hershey fonts of Debian's hershey-fonts-data.
set(VD_HERSHEY_CURSIVE /usr/share/hershey-fonts/cursive.jhf CACHE FILEPATH "Hershey cursive font (hershey-fonts-data)")
set(VD_ART_INPUTS ${VD_ART_DIR}/pen.txt ${VD_ART_DIR}/starpicture.txt ${VD_ART_DIR}/skyline.txt
  ${VD_ART_DIR}/outline.txt ${VD_HERSHEY_CURSIVE})

add_custom_command(
  OUTPUT ${VD_GEN_DIR}/art_data.cpp
  COMMAND artgen --art ${VD_ART_DIR} --hershey ${VD_HERSHEY_CURSIVE} --out ${VD_GEN_DIR}/art_data.cpp
  DEPENDS artgen ${VD_ART_INPUTS}
  COMMENT "Generating the sections' pictures, paths and tables"
  VERBATIM)

vd_library(vd_data_art SOURCES ${VD_GEN_DIR}/art_data.cpp)

# PNG pictures of all of it, for looking: cmake --build <dir> --target art_preview
add_custom_target(art_preview
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/art-preview
  COMMAND artgen --art ${VD_ART_DIR} --hershey ${VD_HERSHEY_CURSIVE} --preview ${CMAKE_BINARY_DIR}/art-preview
  DEPENDS artgen ${VD_ART_INPUTS}
  COMMENT "Writing art previews to ${CMAKE_BINARY_DIR}/art-preview"
  VERBATIM)

vd_test(test_art SOURCES tests/data/art_test.cpp LIBS vd_data_art)

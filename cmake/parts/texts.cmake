# The demo's long texts: free texts of the text pages, the opening's marquees, the finale's story
# and the end scroller's text, converted and checked by textgen from src/data/texts.

add_executable(textgen tools/textgen/main.cpp)
target_include_directories(textgen PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(textgen PRIVATE vd_data_fonts)
vd_warnings(textgen)

set(VD_TEXTS_DIR ${CMAKE_SOURCE_DIR}/src/data/texts)
file(GLOB VD_ENDSCROLL_PARTS CONFIGURE_DEPENDS ${VD_TEXTS_DIR}/endscroll/*.txt)
list(SORT VD_ENDSCROLL_PARTS)
set(VD_TEXT_SOURCES ${VD_TEXTS_DIR}/free.txt ${VD_TEXTS_DIR}/marquee.txt ${VD_TEXTS_DIR}/story.txt)

add_custom_command(
  OUTPUT ${VD_GEN_DIR}/texts.cpp
  COMMAND textgen ${VD_GEN_DIR}/texts.cpp ${VD_TEXT_SOURCES} ${VD_ENDSCROLL_PARTS}
  DEPENDS textgen ${VD_TEXT_SOURCES} ${VD_ENDSCROLL_PARTS}
  COMMENT "Converting and checking the texts"
  VERBATIM)

vd_library(vd_data_texts SOURCES ${VD_GEN_DIR}/texts.cpp)

vd_test(test_texts SOURCES tests/data/texts_test.cpp LIBS vd_data_texts vd_data_fonts)

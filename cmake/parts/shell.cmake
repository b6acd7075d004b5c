# The program shell: start-up, menu and text pages, run sequence, keyboard handler, end. The
# five text pages are converted from their descriptions in src/data/pages by pagegen, which
# takes the free texts (release date, contact lines, notice) from the texts library.
add_executable(pagegen tools/pagegen/main.cpp)
target_include_directories(pagegen PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(pagegen PRIVATE vd_data_texts)
vd_warnings(pagegen)

# The menu page comes first: the end page copies its title block.
set(VD_PAGE_SOURCES
  ${CMAKE_SOURCE_DIR}/src/data/pages/menu.page
  ${CMAKE_SOURCE_DIR}/src/data/pages/information.page
  ${CMAKE_SOURCE_DIR}/src/data/pages/soundblaster.page
  ${CMAKE_SOURCE_DIR}/src/data/pages/tooslow.page
  ${CMAKE_SOURCE_DIR}/src/data/pages/end.page)
add_custom_command(
  OUTPUT ${VD_GEN_DIR}/text_pages.cpp
  COMMAND pagegen ${VD_GEN_DIR}/text_pages.cpp ${VD_PAGE_SOURCES}
  DEPENDS pagegen ${VD_PAGE_SOURCES}
  COMMENT "Converting the text pages"
  VERBATIM)

file(GLOB VD_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
vd_library(vd_shell SOURCES ${VD_SHELL_SOURCES} ${VD_GEN_DIR}/text_pages.cpp
  LIBS vd_sections vd_sound vd_display vd_display_tables vd_data_texts vd_data_art vd_data_music vd_pc)

file(GLOB VD_SHELL_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/shell/*.cpp)
if(VD_SHELL_TESTS)
  vd_test(test_shell SOURCES ${VD_SHELL_TESTS} LIBS vd_shell)
  target_compile_definitions(test_shell PRIVATE VD_PAGE_DIR="${CMAKE_SOURCE_DIR}/src/data/pages")
endif()

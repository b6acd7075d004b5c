# The program shell (src/shell): start-up, menu and text pages, run sequence, keyboard handler,
# end, and the music-alone program.
file(GLOB VD_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
vd_library(vd_shell SOURCES ${VD_SHELL_SOURCES}
  LIBS vd_sections vd_sound vd_display vd_display_tables vd_data_pages vd_data_texts vd_data_art vd_data_music vd_pc)

file(GLOB VD_SHELL_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/shell/*.cpp)
vd_test(test_shell SOURCES ${VD_SHELL_TESTS} LIBS vd_shell)
# The page test reads the pages' sources beside what the build made of them.
target_compile_definitions(test_shell PRIVATE VD_PAGE_DIR="${CMAKE_SOURCE_DIR}/src/data/pages")

# The five text pages (src/data/pages), converted by pagegen, which takes the free texts (release
# date, contact lines, notice) from the texts library.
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

vd_library(vd_data_pages SOURCES ${VD_GEN_DIR}/text_pages.cpp)

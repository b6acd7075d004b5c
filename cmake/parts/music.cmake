# The music module: instruments synthesised and patterns expanded at build time by modgen from the
# composition in src/data/music, embedded as vd::data::moduleImage. The module file and a listing
# of its patterns are written beside the generated source for listening and reading.

add_executable(modgen
  tools/modgen/main.cpp
  tools/modgen/notes.cpp
  tools/modgen/synth.cpp
  tools/modgen/score.cpp
  tools/modgen/modfile.cpp)
target_include_directories(modgen PRIVATE ${CMAKE_SOURCE_DIR}/tools/modgen)
# Sample bytes must not depend on the compiler's choice to fuse multiply-adds.
target_compile_options(modgen PRIVATE -ffp-contract=off)
vd_warnings(modgen)

file(GLOB VD_MUSIC_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/data/music/*.txt)
list(SORT VD_MUSIC_SOURCES)

add_custom_command(
  OUTPUT ${VD_GEN_DIR}/module_data.cpp ${VD_GEN_DIR}/veldrime.mod ${VD_GEN_DIR}/veldrime-module.txt
  COMMAND modgen ${VD_GEN_DIR} ${VD_MUSIC_SOURCES}
  DEPENDS modgen ${VD_MUSIC_SOURCES}
  COMMENT "Synthesising the instruments and writing the music module"
  VERBATIM)

vd_library(vd_data_music SOURCES ${VD_GEN_DIR}/module_data.cpp)

pkg_check_modules(OPENMPT REQUIRED IMPORTED_TARGET libopenmpt)
file(GLOB VD_MUSIC_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/music/*.cpp)
vd_test(test_music SOURCES ${VD_MUSIC_TESTS} LIBS vd_data_music PkgConfig::OPENMPT)
target_compile_definitions(test_music PRIVATE VD_MODULE_FILE="${VD_GEN_DIR}/veldrime.mod")
add_test(NAME modgen_rebuild_matches
  COMMAND ${CMAKE_COMMAND} -DMODGEN=$<TARGET_FILE:modgen> -DSCRATCH=${CMAKE_BINARY_DIR}/modgen-repeat
          -DBUILT=${VD_GEN_DIR} "-DSOURCES=${VD_MUSIC_SOURCES}" -P ${CMAKE_SOURCE_DIR}/tools/modgen/rebuild_matches.cmake)

# The emulated PC (src/pc), with the text-mode fonts built from a packaged console font.
set(VD_CONSOLE_FONT_DIR /usr/share/consolefonts CACHE PATH "Where the console fonts are installed")
add_executable(consolefont tools/consolefont/consolefont.cpp)
vd_warnings(consolefont)
foreach(h 14 16)
  add_custom_command(
    OUTPUT ${VD_GEN_DIR}/Uni2-VGA${h}.psf
    COMMAND gzip -dc ${VD_CONSOLE_FONT_DIR}/Uni2-VGA${h}.psf.gz > ${VD_GEN_DIR}/Uni2-VGA${h}.psf
    DEPENDS ${VD_CONSOLE_FONT_DIR}/Uni2-VGA${h}.psf.gz
    COMMENT "Unpacking the ${h}-line console font")
endforeach()
add_custom_command(
  OUTPUT ${VD_GEN_DIR}/textfont_data.cpp
  COMMAND consolefont ${VD_GEN_DIR}/Uni2-VGA14.psf ${VD_GEN_DIR}/Uni2-VGA16.psf ${VD_GEN_DIR}/textfont_data.cpp
  DEPENDS consolefont ${VD_GEN_DIR}/Uni2-VGA14.psf ${VD_GEN_DIR}/Uni2-VGA16.psf
  COMMENT "Building the text-mode character sets")

vd_library(vd_pc SOURCES
  src/pc/profiles.cpp src/pc/pc.cpp src/pc/clock.cpp src/pc/bus.cpp src/pc/memory.cpp src/pc/ega.cpp
  src/pc/display.cpp src/pc/timer.cpp src/pc/keyboard.cpp src/pc/bios.cpp src/pc/report.cpp src/pc/trace.cpp
  src/pc/sound_devices.cpp ${VD_GEN_DIR}/textfont_data.cpp)

file(GLOB VD_PC_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/pc/*.cpp)
vd_test(test_pc SOURCES ${VD_PC_TESTS} LIBS vd_pc)

if(VELDRIME_BENCH AND benchmark_FOUND)
  add_executable(bench_pc bench/pc/pc_bench.cpp)
  target_link_libraries(bench_pc PRIVATE vd_pc benchmark::benchmark)
  vd_warnings(bench_pc)
endif()

# The hosts (src/host): the command line, the headless runner, the live SDL2 window, capture, the
# audio reconstruction and WAV writer, the PNG export, and their tests; the executable, its man
# page, desktop entry and icon, and their installation.
# vd_host_core holds the hosts themselves and runs any program; vd_host adds the demo as the
# program they run (runHeadless, runLiveDemo, the music alone) and so needs the shell.
# Outputs written under a temporary name and renamed when complete (also the WAV writer's).
vd_library(vd_host_output SOURCES src/host/output_file.cpp src/host/stop_signals.cpp)

vd_library(vd_host_core SOURCES
  src/host/script.cpp
  src/host/director.cpp
  src/host/options.cpp
  src/host/trace_lines.cpp
  src/host/frame_choice.cpp
  src/host/frame_image.cpp
  src/host/sound_output.cpp
  src/host/video.cpp
  src/host/terminal.cpp
  src/host/headless.cpp
  src/host/fiber.cpp
  src/host/live.cpp
  src/host/live_clock.cpp
  src/host/live_input.cpp
  src/host/live_screen.cpp
  src/host/live_x11.cpp
  src/host/live_libs.cpp
  LIBS vd_pc vd_host_output ${CMAKE_DL_LIBS})
# The window loads SDL2 when it opens (live_sdl.h): a headless run, the most common, then never
# loads it nor the many libraries it brings. Its headers only, not the library itself.
target_include_directories(vd_host_core SYSTEM PUBLIC ${SDL2_INCLUDE_DIRS})
target_compile_options(vd_host_core PUBLIC ${SDL2_CFLAGS_OTHER})
# The window's own connection to an X server (Xlib and its shared-memory extension; SDL2 uses
# both on X11), loaded in the same way (live_xlib.h). Without them, at build time or at run time,
# the window draws through SDL's window surface alone.
pkg_check_modules(X11 x11 xext)
if(X11_FOUND)
  target_include_directories(vd_host_core SYSTEM PRIVATE ${X11_INCLUDE_DIRS})
  target_compile_definitions(vd_host_core PRIVATE VD_HAVE_X11=1)
endif()

# The audio: reconstruction of the devices' levels at 48 kHz and the WAV writer.
vd_library(vd_host_audio SOURCES src/host/audio/renderer.cpp src/host/audio/wav.cpp LIBS vd_pc vd_host_output)
# The reconstruction's sums in the order written, never fused into multiply-adds: the samples,
# and a WAV's bytes, are the same on every processor and compiler target.
target_compile_options(vd_host_audio PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-ffp-contract=off>)
target_link_libraries(vd_host_core PUBLIC vd_host_audio)
target_compile_definitions(vd_host_core PRIVATE VD_HAVE_AUDIO_RENDER=1)

# --export-assets: the fonts and the logo as PNG pictures.
vd_library(vd_host_assets SOURCES src/host/assets_export.cpp LIBS vd_data_fonts vd_host_core)

vd_library(vd_host SOURCES src/host/demo_program.cpp src/host/demo_sections.cpp LIBS vd_host_core vd_shell)

file(GLOB VD_HOST_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/host/*.cpp)
# The window tests also call SDL themselves (the loaded library is then the one linked).
vd_test(test_host SOURCES ${VD_HOST_TESTS} LIBS vd_host_core PkgConfig::SDL2)
target_compile_definitions(test_host PRIVATE VD_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

add_executable(veldrime ${CMAKE_SOURCE_DIR}/src/host/main.cpp)
target_link_libraries(veldrime PRIVATE vd_host vd_shell vd_data_music vd_host_assets)
target_compile_definitions(veldrime PRIVATE VD_VERSION="${PROJECT_VERSION}")
# The C++ runtime inside the executable: loading and relocating libstdc++ and libgcc_s is about
# a millisecond of every run, a quarter of a headless run's start-up. Not under the sanitizers,
# which bring their own.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT VELDRIME_SANITIZE)
  target_link_options(veldrime PRIVATE -static-libstdc++ -static-libgcc)
endif()
vd_warnings(veldrime)

# The whole demo through the hosts: menu keys, skipping, the music alone.
file(GLOB VD_HOST_DEMO_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/host/demo/*.cpp)
vd_test(test_host_demo SOURCES ${VD_HOST_DEMO_TESTS} LIBS vd_host)

# The icon, drawn from the logo picture at build time.
add_executable(veldrime-icon ${CMAKE_SOURCE_DIR}/src/host/icon/icon.cpp)
target_include_directories(veldrime-icon PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(veldrime-icon PRIVATE vd_data_fonts)
vd_warnings(veldrime-icon)
include(GNUInstallDirs)
set(VD_ICONS "")
foreach(size 48 128 256)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/icons/${size}/veldrime.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}
    COMMAND veldrime-icon ${size} ${CMAKE_BINARY_DIR}/icons/${size}/veldrime.png
    DEPENDS veldrime-icon
    COMMENT "Drawing the ${size}x${size} icon"
    VERBATIM)
  list(APPEND VD_ICONS ${CMAKE_BINARY_DIR}/icons/${size}/veldrime.png)
  install(FILES ${CMAKE_BINARY_DIR}/icons/${size}/veldrime.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(veldrime_icons ALL DEPENDS ${VD_ICONS})

install(TARGETS veldrime RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/doc/veldrime.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_SOURCE_DIR}/doc/veldrime.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)

# Benchmarks of the hosts (Google Benchmark): frame conversion, and whole runs against real time.
if(VELDRIME_BENCH AND benchmark_FOUND)
  file(GLOB VD_HOST_BENCH CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/host/*.cpp)
  if(VD_HOST_BENCH)
    add_executable(bench_host ${VD_HOST_BENCH})
    target_include_directories(bench_host PRIVATE ${CMAKE_SOURCE_DIR}/src ${VD_GEN_DIR})
    target_link_libraries(bench_host PRIVATE vd_host_core benchmark::benchmark)
    vd_warnings(bench_host)
  endif()
endif()

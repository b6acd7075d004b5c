# The hosts: the command line, the headless runner, the live SDL2 window, and their tests.
# vd_host_core holds the hosts themselves and runs any program; vd_host adds the demo as the
# program they run (runHeadless, runLiveDemo) and so needs the shell.
vd_library(vd_host_core SOURCES
  src/host/script.cpp
  src/host/options.cpp
  src/host/trace_lines.cpp
  src/host/frame_image.cpp
  src/host/sound_output.cpp
  src/host/headless.cpp
  src/host/live.cpp
  LIBS vd_pc PkgConfig::SDL2)

vd_library(vd_host SOURCES src/host/demo_program.cpp LIBS vd_host_core)

file(GLOB VD_HOST_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/host/*.cpp)
vd_test(test_host SOURCES ${VD_HOST_TESTS} LIBS vd_host_core)

# The libraries of the other parts are defined after this file is read; link them at the end.
function(vd_host_link_parts)
  if(TARGET vd_host_audio)
    target_link_libraries(vd_host_core PUBLIC vd_host_audio)
    target_compile_definitions(vd_host_core PRIVATE VD_HAVE_AUDIO_RENDER=1)
  endif()
  set(missing "")
  foreach(lib vd_shell vd_data_music vd_host_assets)
    if(NOT TARGET ${lib})
      list(APPEND missing ${lib})
    endif()
  endforeach()
  if(missing)
    message(STATUS "veldrime executable not configured: no target ${missing} yet")
    return()
  endif()
  target_link_libraries(vd_host PUBLIC vd_shell)
  add_executable(veldrime src/host/main.cpp)
  target_link_libraries(veldrime PRIVATE vd_host vd_shell vd_data_music vd_host_assets PkgConfig::SDL2)
  target_compile_definitions(veldrime PRIVATE VD_VERSION="${PROJECT_VERSION}")
  vd_warnings(veldrime)
endfunction()
cmake_language(DEFER CALL vd_host_link_parts)

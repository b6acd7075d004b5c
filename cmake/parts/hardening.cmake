# Hardening (tests/hardening, fuzz/): soak, determinism and fault tests of the whole program, and the libFuzzer targets
# for the parsers and the sound driver (fuzz/run.sh builds and runs those).
option(VELDRIME_FUZZ "Build the libFuzzer targets in fuzz/ (clang only)" OFF)

if(VELDRIME_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELDRIME_FUZZ needs clang (CXX=clang++), not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  # Coverage feedback for everything the targets reach; the targets themselves get the driver.
  string(APPEND CMAKE_C_FLAGS " -fsanitize=fuzzer-no-link")
  string(APPEND CMAKE_CXX_FLAGS " -fsanitize=fuzzer-no-link")

  # vd_fuzz(NAME SOURCES ... LIBS ...)
  function(vd_fuzz name)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${VD_GEN_DIR})
    target_link_libraries(${name} PRIVATE ${A_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    vd_warnings(${name})
  endfunction()

  # The command tail and the sound driver are compiled in directly, so that these two targets
  # need neither the sections nor the generated module.
  vd_fuzz(fuzz_command_tail SOURCES fuzz/command_tail.cpp src/shell/startup.cpp LIBS vd_pc)
  vd_fuzz(fuzz_module SOURCES fuzz/module.cpp src/sound/player.cpp src/sound/mixer.cpp
          src/sound/driver_control.cpp LIBS vd_pc)
  vd_fuzz(fuzz_keys SOURCES fuzz/keys.cpp LIBS vd_host_core)
  vd_fuzz(fuzz_options SOURCES fuzz/options.cpp LIBS vd_host_core)
endif()

# The soak, determinism and fault tests run the whole program, in-process and as the executable.
file(GLOB VD_HARDENING_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/hardening/*.cpp)
vd_test(test_hardening SOURCES ${VD_HARDENING_TESTS} LIBS vd_host vd_shell vd_sound vd_host_audio vd_data_music)
target_compile_definitions(test_hardening PRIVATE
  VD_VELDRIME_EXE="$<TARGET_FILE:veldrime>" VD_FUZZ_CORPUS="${CMAKE_SOURCE_DIR}/fuzz/corpus")
add_dependencies(test_hardening veldrime)

# The sound driver (src/sound): player, synchronisation, mixer, output routines, set-up and
# control; its tests, the benchmark, and a tool that renders the song through one device to a WAV
# file (both with the hosts' audio reconstruction).
vd_library(vd_sound SOURCES src/sound/player.cpp src/sound/mixer.cpp src/sound/driver_control.cpp
  LIBS vd_pc vd_data_music)
# initSound loads the embedded module into an empty driver (the fuzz target builds without it).
target_compile_definitions(vd_sound PRIVATE VD_HAVE_MODULE_IMAGE=1)

file(GLOB VD_SOUND_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/sound/*.cpp)
vd_test(test_sound SOURCES ${VD_SOUND_TESTS} LIBS vd_sound vd_host_audio)
target_compile_definitions(test_sound PRIVATE VD_HAVE_MODULE_IMAGE=1)

add_executable(render_song bench/sound/render_song.cpp)
target_link_libraries(render_song PRIVATE vd_sound vd_host_audio)
vd_warnings(render_song)
add_executable(compare_wav bench/sound/compare_wav.cpp)
vd_warnings(compare_wav)
if(VELDRIME_BENCH AND benchmark_FOUND)
  add_executable(bench_sound bench/sound/sound_bench.cpp)
  target_link_libraries(bench_sound PRIVATE vd_sound vd_host_audio vd_data_music benchmark::benchmark)
  vd_warnings(bench_sound)
endif()

# The sound driver (player, synchronisation, mixer, output routines, set-up and control), the
# host's audio reconstruction and WAV writer, their tests and the benchmark.
set(VD_SOUND_SOURCES src/sound/player.cpp src/sound/mixer.cpp src/sound/driver_control.cpp)
if(TARGET vd_data_music)
  vd_library(vd_sound SOURCES ${VD_SOUND_SOURCES} LIBS vd_pc vd_data_music)
  target_compile_definitions(vd_sound PRIVATE VD_HAVE_MODULE_IMAGE=1)
else()
  vd_library(vd_sound SOURCES ${VD_SOUND_SOURCES} LIBS vd_pc)
endif()

file(GLOB VD_SOUND_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/sound/*.cpp)
if(VD_SOUND_TESTS)
  vd_test(test_sound SOURCES ${VD_SOUND_TESTS} LIBS vd_sound vd_host_audio)
  if(TARGET vd_data_music)
    target_compile_definitions(test_sound PRIVATE VD_HAVE_MODULE_IMAGE=1)
  endif()
endif()

# The host's audio: reconstruction of the devices' levels at 48 kHz and the WAV writer. The host
# part links it when it exists.
vd_library(vd_host_audio SOURCES src/host/audio/renderer.cpp src/host/audio/wav.cpp LIBS vd_pc vd_host_output)

# The benchmark, and a tool that renders the song through one device to a WAV file.
if(TARGET vd_data_music)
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
endif()

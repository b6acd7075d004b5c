# Runs modgen again into a scratch directory and checks that it writes the very bytes the build
# embedded: the generator must be deterministic.
#   cmake -DMODGEN=... -DSCRATCH=... -DBUILT=... -DSOURCES="a;b;..." -P rebuild_matches.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${MODGEN} ${SCRATCH} ${SOURCES} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "modgen failed: ${status}")
endif()
foreach(name veldrime.mod veldrime-module.txt module_data.cpp)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SCRATCH}/${name} ${BUILT}/${name} RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "a second run of modgen wrote a different ${name}")
  endif()
endforeach()

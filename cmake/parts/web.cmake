# The browser build: src/host/web configured with Emscripten's toolchain into <build>/web, from
# the sources this tree generates, and its tests in headless Chromium. Only where Emscripten is
# installed (scripts/setup.sh installs it), and not in a sanitizer build.
option(VELDRIME_WEB "Build the browser version where Emscripten is installed" ON)
set(VD_EMSCRIPTEN_TOOLCHAIN /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake CACHE FILEPATH
    "Emscripten's CMake toolchain file (Debian package emscripten)")
find_program(VD_EMXX em++)
find_program(VD_CHROMIUM chromium)
find_program(VD_PYTHON python3)

if(VELDRIME_WEB AND NOT VELDRIME_SANITIZE AND VD_EMXX AND EXISTS ${VD_EMSCRIPTEN_TOOLCHAIN})
  include(ExternalProject)
  set(vd_web_generated art_data block_font glyph_font logo_picture module_data tables text_pages textfont_data texts)
  list(TRANSFORM vd_web_generated PREPEND ${VD_GEN_DIR}/)
  list(TRANSFORM vd_web_generated APPEND .cpp)
  add_custom_target(vd_web_sources DEPENDS ${vd_web_generated})
  ExternalProject_Add(veldrime_web
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/src/host/web
    BINARY_DIR ${CMAKE_BINARY_DIR}/web
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${VD_EMSCRIPTEN_TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
               -DVD_GEN_DIR=${VD_GEN_DIR} -DVELDRIME_WERROR=${VELDRIME_WERROR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    DEPENDS vd_web_sources)

  # The browser tests compare the wasm build's runs with this tree's veldrime.
  if(VD_CHROMIUM AND VD_PYTHON)
    add_test(NAME web_browser
      COMMAND ${VD_PYTHON} ${CMAKE_SOURCE_DIR}/tests/web/run.py --web ${CMAKE_BINARY_DIR}/web
              --veldrime $<TARGET_FILE:veldrime> --chromium ${VD_CHROMIUM} --work ${CMAKE_BINARY_DIR}/web-test)
    set_tests_properties(web_browser PROPERTIES TIMEOUT 900)
  else()
    message(STATUS "browser tests not configured: no chromium or python3")
  endif()
else()
  message(STATUS "browser build not configured (VELDRIME_WEB=${VELDRIME_WEB}, em++: ${VD_EMXX})")
endif()

# The browser build (make web, an emscripten configuration in build-web):
# the demo's own code and the page's machine in WebAssembly, written with the
# page into build-web/site/. Included by the top CMakeLists.txt in place of
# the native build.
#
# Inputs, made beforehand by make web:
#   TARNWICK_WEB_XMP   libxmp built for wasm (scripts/web-libxmp.sh): lib/, include/
#   TARNWICK_WEB_DATA  the five data files (the native build's data folder)
#   TARNWICK_WEB_FONT  the 8x16 text font (tarnwick-web-font from the native build)
set(TARNWICK_WEB_XMP ${CMAKE_BINARY_DIR}/libxmp/prefix CACHE PATH "libxmp built for wasm")
set(TARNWICK_WEB_DATA ${CMAKE_SOURCE_DIR}/build/data CACHE PATH "the demo's data files")
set(TARNWICK_WEB_FONT ${CMAKE_SOURCE_DIR}/build/web/vga8x16.bin CACHE FILEPATH "text font")
foreach(input ${TARNWICK_WEB_XMP}/lib/libxmp.a ${TARNWICK_WEB_FONT})
  if(NOT EXISTS ${input})
    message(FATAL_ERROR "${input} is missing: make web makes it")
  endif()
endforeach()

set(site ${CMAKE_BINARY_DIR}/site)
set(web ${CMAKE_SOURCE_DIR}/platform/web)

# The demo's folders, as the native build compiles them, and the shared half
# of the machine; the page's machine in place of the window or headless one.
set(sources)
foreach(folder sequencer display sound wire3d sprites)
  file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER folder_sources EXCLUDE REGEX "(_test|/main)\\.cpp$")
  list(APPEND sources ${folder_sources})
endforeach()
# The machine's shared half without its PNG writer (a tools' helper) and
# without the other backends.
file(GLOB platform_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/*.cpp)
list(FILTER platform_sources EXCLUDE REGEX "(_test|/png_writer|/headless)\\.cpp$")
list(APPEND platform_sources ${CMAKE_SOURCE_DIR}/platform/host/host_file_posix.cpp)
# The sound driver without its SDL2 output.
file(GLOB driver_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/driver/*.cpp)
list(FILTER driver_sources EXCLUDE REGEX "(_test|/sdl_[a-z_]*)\\.cpp$")
list(APPEND sources ${platform_sources} ${driver_sources}
  ${web}/web_main.cpp ${web}/web_machine.cpp ${web}/web_display.cpp ${web}/web_keys.cpp
  ${web}/web_audio_output.cpp)

add_executable(tarnwick ${sources})
set_target_properties(tarnwick PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${site} SUFFIX ".js")
target_include_directories(tarnwick PRIVATE
  ${CMAKE_SOURCE_DIR}/sequencer ${CMAKE_SOURCE_DIR}/display ${CMAKE_SOURCE_DIR}/sound
  ${CMAKE_SOURCE_DIR}/wire3d ${CMAKE_SOURCE_DIR}/sprites ${CMAKE_SOURCE_DIR}/platform ${CMAKE_SOURCE_DIR}/platform/host
  ${CMAKE_SOURCE_DIR}/platform/driver_format ${CMAKE_SOURCE_DIR}/driver ${web}
  ${TARNWICK_WEB_XMP}/include)
# What the web build's standard library lacks of C++20.
target_include_directories(tarnwick SYSTEM PRIVATE ${web}/compat)
target_compile_definitions(tarnwick PRIVATE TARNWICK_VERSION="${PROJECT_VERSION}")
# The program ends by an exception that its runner catches.
target_compile_options(tarnwick PRIVATE -Wall -Wextra -fexceptions -O2)
# libxmp's header includes emscripten.h inside its extern "C" block, where
# C++ templates cannot be: included first, it is not read again there.
set_source_files_properties(${driver_sources} PROPERTIES COMPILE_OPTIONS "-include;emscripten.h")
target_link_libraries(tarnwick PRIVATE ${TARNWICK_WEB_XMP}/lib/libxmp.a)
target_link_options(tarnwick PRIVATE
  -O2 -fexceptions
  # Present points and waits yield to the page and come back where they were.
  -sASYNCIFY -sASYNCIFY_IMPORTS=[tarnwick_wait] -sASYNCIFY_STACK_SIZE=65536
  -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432
  -sEXPORTED_RUNTIME_METHODS=[UTF8ToString,stringToUTF8]
  "SHELL:--js-library ${web}/library_tarnwick.js"
  # One package of the data files and the font, read into memory at start.
  "SHELL:--preload-file ${TARNWICK_WEB_DATA}@/data"
  "SHELL:--preload-file ${TARNWICK_WEB_FONT}@/font/vga8x16.bin")
set_property(TARGET tarnwick APPEND PROPERTY LINK_DEPENDS ${web}/library_tarnwick.js
             ${TARNWICK_WEB_FONT})

# The page around it.
set(page_files index.html tarnwick-page.js tarnwick.css audio-worklet.js)
set(page_outputs)
foreach(file ${page_files})
  add_custom_command(OUTPUT ${site}/${file}
                     COMMAND ${CMAKE_COMMAND} -E copy ${web}/site/${file} ${site}/${file}
                     DEPENDS ${web}/site/${file})
  list(APPEND page_outputs ${site}/${file})
endforeach()
add_custom_target(site ALL DEPENDS ${page_outputs})
add_dependencies(tarnwick site)

# The browser build (make web, an emscripten configuration in build-web):
# the demo's own code and the page's machine in WebAssembly, written with the
# page into build-web/site/. Included by the top CMakeLists.txt in place of
# the native build.
#
# Inputs, made beforehand by make web:
#   TARNWICK_WEB_XMP   libxmp built for wasm (scripts/web-libxmp.sh): lib/, include/
#   TARNWICK_WEB_DATA  the five data files (the native build's data folder)
#   TARNWICK_WEB_VGA_FONT the text font compiled into every program, as a
#                      source (tarnwick-font writes it into the native build)
#   TARNWICK_WEB_ICONS the program's icons (tarnwick-icon from the native build)
set(TARNWICK_WEB_XMP ${CMAKE_BINARY_DIR}/libxmp/prefix CACHE PATH "libxmp built for wasm")
set(TARNWICK_WEB_DATA ${CMAKE_SOURCE_DIR}/build/data CACHE PATH "the demo's data files")
set(TARNWICK_WEB_VGA_FONT ${CMAKE_SOURCE_DIR}/build/generated/vga_font.cpp
    CACHE FILEPATH "the compiled-in text font's source")
set(TARNWICK_WEB_ICONS ${CMAKE_SOURCE_DIR}/build/icons CACHE PATH "the program's icons")
foreach(input ${TARNWICK_WEB_XMP}/lib/libxmp.a ${TARNWICK_WEB_VGA_FONT}
        ${TARNWICK_WEB_ICONS}/tarnwick-256.png)
  if(NOT EXISTS ${input})
    message(FATAL_ERROR "${input} is missing: make web makes it")
  endif()
endforeach()

set(site ${CMAKE_BINARY_DIR}/site)
# What emscripten writes, before the site takes it under content-hashed names.
set(linked ${CMAKE_BINARY_DIR}/linked)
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
list(APPEND platform_sources ${CMAKE_SOURCE_DIR}/platform/host/host_file_posix.cpp
     ${TARNWICK_WEB_VGA_FONT})
# The sound driver with its Web Audio output, without the SDL2 one.
file(GLOB driver_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/driver/*.cpp)
list(FILTER driver_sources EXCLUDE REGEX "(_test|/sdl_[a-z_]*)\\.cpp$")
list(APPEND sources ${platform_sources} ${driver_sources}
  ${web}/web_machine.cpp ${web}/web_display.cpp ${web}/web_keys.cpp ${web}/text_copy.cpp
  ${web}/demo_parts.cpp)

# The functions Asyncify leaves alone: the list here and libxmp's own.
find_program(LLVM_NM NAMES llvm-nm-14 llvm-nm REQUIRED)
execute_process(COMMAND ${LLVM_NM} --defined-only --format=posix ${TARNWICK_WEB_XMP}/lib/libxmp.a
                OUTPUT_VARIABLE xmp_symbols ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
# Its functions: "name T|t|W address size" lines.
string(REGEX MATCHALL "[^\n ]+ [tTwW] " xmp_functions "${xmp_symbols}")
list(TRANSFORM xmp_functions REPLACE " [tTwW] $" "")
list(REMOVE_DUPLICATES xmp_functions)
list(JOIN xmp_functions "\n" xmp_functions)
file(READ ${web}/asyncify-never.txt never)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/asyncify-never.txt CONTENT "${never}${xmp_functions}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${web}/asyncify-never.txt
             ${TARNWICK_WEB_XMP}/lib/libxmp.a)

# The data files one by one, in a fixed order: the packager takes a folder's
# files in the order the file system lists them, which differs from folder
# to folder.
set(data_package)
foreach(n 001 002 004 005 006)
  list(APPEND data_package "SHELL:--preload-file ${TARNWICK_WEB_DATA}/tarnwick.${n}@/data/tarnwick.${n}")
endforeach()

add_executable(tarnwick ${sources})
set_target_properties(tarnwick PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${linked} SUFFIX ".js")
target_include_directories(tarnwick PRIVATE
  ${CMAKE_SOURCE_DIR}/sequencer ${CMAKE_SOURCE_DIR}/display ${CMAKE_SOURCE_DIR}/sound
  ${CMAKE_SOURCE_DIR}/wire3d ${CMAKE_SOURCE_DIR}/sprites ${CMAKE_SOURCE_DIR}/platform ${CMAKE_SOURCE_DIR}/platform/host
  ${CMAKE_SOURCE_DIR}/platform/driver_format ${CMAKE_SOURCE_DIR}/driver ${web}
  ${TARNWICK_WEB_XMP}/include)
# What the web build's standard library lacks of C++20.
target_include_directories(tarnwick SYSTEM PRIVATE ${web}/compat)
target_compile_definitions(tarnwick PRIVATE TARNWICK_VERSION="${PROJECT_VERSION}")
# The program ends by an exception that its runner catches. Sized for
# download: -Os here and -Oz at the link (smaller than -Oz for both) keep
# the shows at the retrace's pace (bench/web_bench.mjs).
# Bulk memory (every browser since 2021) makes memcpy and memset single
# instructions: the demo copies its whole back buffer to the screen at every
# frame of a show.
target_compile_options(tarnwick PRIVATE -Wall -Wextra -fexceptions -Os -mbulk-memory)
# libxmp's header includes emscripten.h inside its extern "C" block, where
# C++ templates cannot be: included first, it is not read again there.
set_source_files_properties(${driver_sources} PROPERTIES COMPILE_OPTIONS "-include;emscripten.h")
target_link_libraries(tarnwick PRIVATE ${TARNWICK_WEB_XMP}/lib/libxmp.a)
target_link_options(tarnwick PRIVATE
  -Oz -fexceptions -mbulk-memory
  # The program runs in a worker beside the page (site/tarnwick-worker.js).
  # Present points and waits yield to the worker's event loop and come back
  # where they were.
  # Functions that can never be on the stack then are left as they are:
  # those in asyncify-never.txt (the standard library's containers and
  # strings, the C library's stdio, the page's entry points, helpers that
  # only write or end) and all of libxmp, which calls nothing of ours.
  -sASYNCIFY -sASYNCIFY_IMPORTS=[tarnwick_wait] -sASYNCIFY_STACK_SIZE=65536
  -sASYNCIFY_REMOVE=@${CMAKE_BINARY_DIR}/asyncify-never.txt
  -sENVIRONMENT=worker -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432
  -sEXPORTED_RUNTIME_METHODS=[UTF8ToString,stringToUTF8]
  # A smaller allocator and runtime; of the page's settings the runtime reads
  # only these (the page fetches and compiles the wasm itself and hands the
  # data package over through getPreloadedPackage, which the loader reads).
  -sMALLOC=emmalloc -sDYNAMIC_EXECUTION=0 -sTEXTDECODER=2
  -sINCOMING_MODULE_JS_API=[print,printErr,preRun,onRuntimeInitialized,instantiateWasm,locateFile,onAbort]
  "SHELL:--js-library ${web}/library_tarnwick.js"
  # One package of the data files, read into memory at start.
  ${data_package})
set_property(TARGET tarnwick APPEND PROPERTY LINK_DEPENDS ${web}/library_tarnwick.js
             ${CMAKE_BINARY_DIR}/asyncify-never.txt)

# The site: the program and the page under content-hashed names, the page
# naming them with their sizes and hashes, the web app manifest, the
# service worker, and a .gz and .br beside each file.
find_program(NODE node REQUIRED)
# Where the site will be served from (make web SITE_URL=https://...): link
# previews then get the preview picture's absolute address.
set(TARNWICK_SITE_URL "" CACHE STRING "the address the site is served from, for link previews")
file(GLOB page_files CONFIGURE_DEPENDS ${web}/site/*)
add_custom_command(OUTPUT ${site}/index.html
                   COMMAND ${NODE} ${CMAKE_SOURCE_DIR}/scripts/web-site.mjs --linked ${linked}
                           --page ${web}/site --icons ${TARNWICK_WEB_ICONS} --out ${site}
                           --site-url "${TARNWICK_SITE_URL}"
                   DEPENDS tarnwick ${page_files} ${CMAKE_SOURCE_DIR}/scripts/web-site.mjs
                           ${TARNWICK_WEB_ICONS}/tarnwick-256.png
                   COMMENT "Writing the site")
add_custom_target(site ALL DEPENDS ${site}/index.html)

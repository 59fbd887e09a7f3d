# The Windows build's own settings, read by the top CMakeLists.txt when it
# cross-builds with cmake/mingw-w64-x86_64.cmake (make windows).
#
# Everything is linked statically: the programs need only the DLLs that come
# with Windows. The data files and the icon are the native build's (they
# are the same bytes on both systems): TARNWICK_NATIVE_BUILD names it.
set(TARNWICK_NATIVE_BUILD ${CMAKE_SOURCE_DIR}/build CACHE PATH
    "the native build whose data files and icon the Windows build takes")
enable_language(RC)
add_link_options(-static -static-libgcc -static-libstdc++)
# No link time in the programs' headers: the same source links the same bytes.
add_link_options(-Wl,--no-insert-timestamp)

# main stays main: SDL's header would rename it SDL_main for its own WinMain
# (tarnwick.exe has one of its own, platform/window/windows_main.cpp).
add_compile_definitions(SDL_MAIN_HANDLED)
# The static SDL2 has only its -static target.
if(NOT TARGET SDL2::SDL2 AND TARGET SDL2::SDL2-static)
  add_library(SDL2::SDL2 ALIAS SDL2::SDL2-static)
endif()
# libxmp's header declares its functions as DLL imports unless told it is static.
set_property(TARGET PkgConfig::XMP APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS BUILDING_STATIC)

# tarnwick_native_files(target file...): target copies each file from the
# native build's folder of the same name (data/, icons/) into this build.
function(tarnwick_native_files target)
  set(outputs)
  foreach(file ${ARGN})
    file(RELATIVE_PATH name ${CMAKE_BINARY_DIR} ${file})
    add_custom_command(OUTPUT ${file}
                       COMMAND ${CMAKE_COMMAND} -E copy ${TARNWICK_NATIVE_BUILD}/${name} ${file}
                       DEPENDS ${TARNWICK_NATIVE_BUILD}/${name}
                       COMMENT "Taking ${name} from the native build"
                       VERBATIM)
    list(APPEND outputs ${file})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()

# Stripped: the zip carries no symbols.
add_link_options($<$<CONFIG:Release>:-s>)

# tarnwick_windows_resources(target description): the icon, the version
# information and the manifest, compiled into the program.
set(TARNWICK_MANIFEST ${CMAKE_BINARY_DIR}/windows/tarnwick.manifest)
set(TARNWICK_ICON ${CMAKE_BINARY_DIR}/icons/tarnwick.ico)
string(REPLACE "." "," TARNWICK_RC_VERSION "${PROJECT_VERSION},0")
set(TARNWICK_FILE_VERSION ${PROJECT_VERSION}.0)
configure_file(${CMAKE_SOURCE_DIR}/dist/windows/tarnwick.manifest ${TARNWICK_MANIFEST} @ONLY)
# A third argument names the program's file when it is not TARGET.exe.
function(tarnwick_windows_resources target description)
  set(PROGRAM_NAME ${target})
  set(PROGRAM_FILE ${target}.exe)
  if(ARGC GREATER 2)
    set(PROGRAM_FILE ${ARGV2})
  endif()
  set(PROGRAM_DESCRIPTION ${description})
  set(rc ${CMAKE_BINARY_DIR}/windows/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/dist/windows/program.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
                              "${TARNWICK_ICON};${TARNWICK_MANIFEST}")
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} icons)
endfunction()

# make windows: tarnwick-VERSION-win64.zip with the programs, the data
# files in data\ beside them, and the texts for its readers with Windows
# line ends: README.txt (dist/windows/README.txt.in, naming the commit as
# cmake/commit.cmake wrote it; the zip's comment names it too), COPYING.txt and
# THIRD-PARTY.txt (the notices scripts/windows-deps.sh kept); beside it
# tarnwick-VERSION-win64-source.zip, the corresponding source
# (scripts/windows-source.sh).
find_package(Python3 COMPONENTS Interpreter REQUIRED)
function(tarnwick_windows_zip)
  set(name tarnwick-${PROJECT_VERSION}-win64)
  set(stage ${CMAKE_BINARY_DIR}/zip/${name})
  set(zip ${CMAKE_BINARY_DIR}/${name}.zip)
  set(SOURCE_ARCHIVE ${name}-source.zip)
  set(source_zip ${CMAKE_BINARY_DIR}/${SOURCE_ARCHIVE})
  set(notices ${TARNWICK_WINDOWS_DEPS}/notices)
  set(programs)
  foreach(program tarnwick tarnwick-console tarnwick-capture)
    if(TARGET ${program})
      list(APPEND programs $<TARGET_FILE:${program}>)
    endif()
  endforeach()
  set(data)
  foreach(n 001 002 004 005 006)
    list(APPEND data ${TARNWICK_DATA_DIR}/tarnwick.${n})
  endforeach()
  add_custom_command(
    OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/zip ${zip}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/data
    COMMAND ${CMAKE_COMMAND} -E copy ${programs} ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy ${data} ${stage}/data
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/dist/windows/README.txt.in
            -DOUT=${stage}/README.txt -DCOMMENT=${CMAKE_BINARY_DIR}/zip/comment.txt
            -DCOMMIT_FILE=${TARNWICK_COMMIT_FILE} -DPROJECT_VERSION=${PROJECT_VERSION}
            -DSOURCE_ARCHIVE=${SOURCE_ARCHIVE} -P ${CMAKE_SOURCE_DIR}/cmake/windows-readme.cmake
    COMMAND ${CMAKE_COMMAND} -DIN=${TARNWICK_GPL_TEXT} -DOUT=${stage}/COPYING.txt
            -P ${CMAKE_SOURCE_DIR}/cmake/crlf.cmake
    COMMAND ${CMAKE_COMMAND} -DNOTICES=${notices} -DOUT=${stage}/THIRD-PARTY.txt
            -P ${CMAKE_SOURCE_DIR}/cmake/windows-notices.cmake
    # Sorted entries with the source's time and fixed attributes: the same
    # sources give the same zip.
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/write-zip.py
            --time ${TARNWICK_SOURCE_DATE_EPOCH} --comment-file ${CMAKE_BINARY_DIR}/zip/comment.txt
            ${zip} ${stage}
    DEPENDS ${programs} ${data} ${CMAKE_SOURCE_DIR}/dist/windows/README.txt.in
            ${TARNWICK_COMMIT_FILE} ${notices}/versions ${CMAKE_SOURCE_DIR}/cmake/windows-readme.cmake
            ${CMAKE_SOURCE_DIR}/cmake/crlf.cmake ${CMAKE_SOURCE_DIR}/cmake/windows-notices.cmake
            ${CMAKE_SOURCE_DIR}/scripts/write-zip.py
    COMMENT "Packing ${name}.zip"
    VERBATIM)
  # Every build looks at the commit; the archive is made again only when it
  # or the source packages changed.
  add_custom_target(windows_source
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/windows-source.sh ${source_zip} ${name}-source
            ${TARNWICK_WINDOWS_DEPS}/sources
    BYPRODUCTS ${source_zip}
    COMMENT "The source archive ${SOURCE_ARCHIVE}"
    VERBATIM)
  add_custom_target(windows_zip DEPENDS ${zip})
  add_dependencies(windows_zip windows_source build_commit)
endfunction()
# The licence's full text.
set(TARNWICK_GPL_TEXT ${CMAKE_SOURCE_DIR}/COPYING CACHE FILEPATH "the GNU GPL version 2, in full")

# tarnwick.exe is a GUI program (no console window) with tarnwick.com, its
# console companion, beside it; tarnwick-capture.exe is a console program.
# Both take their arguments from the wide command line (as UTF-8); both
# carry their resources; make windows packs them.
function(tarnwick_windows_programs)
  set_target_properties(tarnwick PROPERTIES WIN32_EXECUTABLE ON)
  target_sources(tarnwick PRIVATE ${CMAKE_SOURCE_DIR}/platform/window/windows_main.cpp)
  target_link_options(tarnwick PRIVATE -municode)
  add_executable(tarnwick-console ${CMAKE_SOURCE_DIR}/platform/window/console_companion_windows.cpp)
  set_target_properties(tarnwick-console PROPERTIES OUTPUT_NAME tarnwick SUFFIX .com)
  target_link_options(tarnwick-console PRIVATE -municode)
  target_sources(tarnwick-capture PRIVATE ${CMAKE_SOURCE_DIR}/tools/capture/capture_main_windows.cpp)
  target_link_options(tarnwick-capture PRIVATE -municode)
  tarnwick_windows_resources(tarnwick "Tarnwick, a VGA demo")
  tarnwick_windows_resources(tarnwick-console "Tarnwick, a VGA demo (console companion)"
                             tarnwick.com)
  tarnwick_windows_resources(tarnwick-capture "Tarnwick's capture tool")
  tarnwick_windows_zip()
endfunction()

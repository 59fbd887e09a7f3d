# The same sources give the same files, whatever folder they are built in,
# and whenever and by whom. Read by the top CMakeLists.txt for every build
# (native, Windows, web).

# One time for everything the build records (the manual pages' date, the
# times in the package and the zip): SOURCE_DATE_EPOCH, else the last
# commit's time, else NEWS.md's newest date (scripts/source-date-epoch.sh).
# Set in the environment too: string(TIMESTAMP) and CPack read it there.
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/source-date-epoch.sh
                OUTPUT_VARIABLE TARNWICK_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(ENV{SOURCE_DATE_EPOCH} ${TARNWICK_SOURCE_DATE_EPOCH})
# Configured again after each commit, so that the time follows it.
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} rev-parse --path-format=absolute
                        --git-path logs/HEAD
                OUTPUT_VARIABLE head_log OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                RESULT_VARIABLE not_git)
if(NOT not_git AND EXISTS "${head_log}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${head_log})
endif()

# No build folder in the programs: source paths (std::source_location,
# __FILE__, debug information) are written relative to the source tree, the
# generated files' relative to the build folder (mapped last: it may lie
# inside the source tree, and the last matching map is the one used).
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=>"
                    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}/=>")

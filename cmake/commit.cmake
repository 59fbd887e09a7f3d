# cmake -DSOURCE=dir -DOUT=dir -P commit.cmake: what the programs say they
# were built from, run at every build (cmake/provenance.cmake). Writes
# OUT/build_commit.h (TARNWICK_BUILT_FROM for --version) and
# OUT/commit.txt (the same words, for the Windows zip), each only when it
# changed, so that nothing is compiled again for nothing.
#
# In this tree's own git checkout (not one that happens to hold it): HEAD's
# commit, and whether tracked files differ from it. Elsewhere (a source
# archive unpacked), the commit git archive wrote into dist/commit.txt.
execute_process(COMMAND git -C ${SOURCE} rev-parse --show-toplevel
                OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                RESULT_VARIABLE not_git)
if(NOT not_git)
  file(REAL_PATH ${top} top)
  file(REAL_PATH ${SOURCE} source)
  if(NOT top STREQUAL source)
    set(not_git 1)
  endif()
endif()
if(NOT not_git)
  execute_process(COMMAND git -C ${SOURCE} rev-parse --verify HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE not_git)
endif()
if(NOT not_git)
  execute_process(COMMAND git -C ${SOURCE} status --porcelain --untracked-files=no
                  OUTPUT_VARIABLE changes ERROR_QUIET)
  set(built "commit ${commit}")
  if(changes)
    string(APPEND built ", with changes not committed")
  endif()
else()
  file(STRINGS ${SOURCE}/dist/commit.txt commit LIMIT_COUNT 1)
  if(commit MATCHES "^[0-9a-f]+$")
    set(built "commit ${commit}")
  else()
    set(built "an unknown commit")
  endif()
endif()

function(write_if_changed file text)
  if(EXISTS ${file})
    file(READ ${file} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${file} "${text}")
endfunction()
write_if_changed(${OUT}/build_commit.h
                 "// Written at each build by cmake/commit.cmake.\n#define TARNWICK_BUILT_FROM \"${built}\"\n")
write_if_changed(${OUT}/commit.txt "${built}\n")

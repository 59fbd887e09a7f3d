# What the programs say they were built from: the target build_commit runs
# cmake/commit.cmake at every build, which writes generated/build_commit.h
# (TARNWICK_BUILT_FROM, "commit <hash>" and whether the tree had changes)
# and generated/commit.txt (the same words, for the Windows zip). Linking
# provenance gives a target the header, written before it compiles.
set(TARNWICK_COMMIT_FILE ${CMAKE_BINARY_DIR}/generated/commit.txt)
add_custom_target(build_commit
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DOUT=${CMAKE_BINARY_DIR}/generated
          -P ${CMAKE_SOURCE_DIR}/cmake/commit.cmake
  BYPRODUCTS ${CMAKE_BINARY_DIR}/generated/build_commit.h ${TARNWICK_COMMIT_FILE}
  COMMENT "The commit the programs are built from"
  VERBATIM)
add_library(provenance INTERFACE)
target_include_directories(provenance INTERFACE ${CMAKE_BINARY_DIR}/generated)
add_dependencies(provenance build_commit)

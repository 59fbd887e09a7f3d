# cmake -DIN=README.txt.in -DOUT=README.txt -DCOMMENT=file -DCOMMIT_FILE=commit.txt
#       -DPROJECT_VERSION=v -DSOURCE_ARCHIVE=name -P windows-readme.cmake:
# the Windows zip's README.txt (with Windows line ends) and the zip's
# comment, both naming the commit the programs were built from, as
# cmake/commit.cmake wrote it at this build.
file(STRINGS ${COMMIT_FILE} BUILT_FROM LIMIT_COUNT 1)
configure_file(${IN} ${OUT} @ONLY)
file(READ ${OUT} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
file(WRITE ${COMMENT} "Tarnwick ${PROJECT_VERSION} for Windows, built from ${BUILT_FROM}\r\n")

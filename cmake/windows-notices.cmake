# cmake -DNOTICES=dir -DOUT=file -P windows-notices.cmake: THIRD-PARTY.txt
# for the Windows zip, from what scripts/windows-deps.sh kept in NOTICES:
# a list of what each program includes, then each piece's Debian copyright
# file as it stands (the licence texts and notices they require), then the
# LGPL's text, which libxmp's copyright file only points to.
file(STRINGS ${NOTICES}/versions lines)
foreach(line ${lines})
  string(REGEX MATCH "^([^ ]+) (.*)$" ignored "${line}")
  set(version_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

set(text "Third-party software in Tarnwick for Windows
============================================

The programs are linked statically: each includes the libraries listed
for it, of those below.

  tarnwick.exe          SDL2, libxmp, libpng, zlib, CLI11, the MinGW-w64
                        runtime and GCC's runtime libraries
  tarnwick-capture.exe  libxmp, libpng, zlib, CLI11, the MinGW-w64 runtime
                        and GCC's runtime libraries
  tarnwick.com          the MinGW-w64 runtime and GCC's runtime libraries

They were built from the Debian source packages (or taken from the Debian
packages) named with their versions. Each one's copyright notice and
licence follows, as Debian ships it.

  SDL2      zlib licence               Debian source package libsdl2 ${version_libsdl2}
  libxmp    GNU LGPL 2.1 or later      Debian source package libxmp ${version_libxmp}
  libpng    libpng licence             Debian source package libpng1.6 ${version_libpng1.6}
  zlib      zlib licence               Debian package libz-mingw-w64-dev ${version_libz-mingw-w64-dev}
  CLI11     BSD 3-clause licence       Debian package libcli11-dev ${version_libcli11-dev}
            (the command-line parser, compiled in from its headers)
  MinGW-w64 runtime (start-up code, C runtime glue, winpthreads)
            the licences listed below  Debian package mingw-w64-x86-64-dev ${version_mingw-w64-x86-64-dev}
  GCC's runtime libraries (libgcc, libstdc++)
            GNU GPL 3 with the GCC Runtime Library Exception
                                       Debian package gcc-mingw-w64-x86-64-posix-runtime ${version_gcc-mingw-w64-x86-64-posix-runtime}

libxmp is covered by the GNU Lesser General Public License 2.1 or later
(its text is at the end of this file). The source it was built from, as
Debian publishes it, is in the source archive named in README.txt; with it
you can change libxmp and link the programs again with your version
(Tarnwick's own source is in the same archive).
")
foreach(piece "SDL2:libsdl2" "libxmp:libxmp" "libpng:libpng1.6" "zlib:zlib" "CLI11:cli11"
              "MinGW-w64 runtime:mingw-w64" "GCC's runtime libraries:gcc-mingw-w64")
  string(REPLACE ":" ";" piece "${piece}")
  list(GET piece 0 title)
  list(GET piece 1 file)
  file(READ ${NOTICES}/${file}.copyright notice)
  string(APPEND text "\n\n==============================================================================\n"
         "${title}\n"
         "==============================================================================\n\n"
         "${notice}")
endforeach()
file(READ ${NOTICES}/LGPL-2.1 lgpl)
string(APPEND text "\n\n==============================================================================\n"
       "GNU Lesser General Public License, version 2.1 (libxmp)\n"
       "==============================================================================\n\n"
       "${lgpl}")
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")

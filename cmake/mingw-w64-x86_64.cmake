# Cross-building for 64-bit Windows with Debian's mingw-w64 (the compilers
# with POSIX threads, for std::thread). TARNWICK_WINDOWS_DEPS names the
# prefix scripts/windows-deps.sh fills (SDL2, libxmp, libpng, GoogleTest,
# CLI11's headers); zlib is Debian's own mingw build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw}-windres)
set(PKG_CONFIG_EXECUTABLE ${mingw}-pkg-config CACHE FILEPATH "pkg-config for the mingw libraries")

# The try_compile checks read the toolchain file again: they need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARNWICK_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw})
if(TARNWICK_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${TARNWICK_WINDOWS_DEPS})
  # pkg-config finds libxmp's and SDL2's .pc files only there.
  set(ENV{PKG_CONFIG_LIBDIR} "${TARNWICK_WINDOWS_DEPS}/lib/pkgconfig:/usr/${mingw}/lib/pkgconfig")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib as a static library, never its DLL's import library.
set(ZLIB_USE_STATIC_LIBS ON)

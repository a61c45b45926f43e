# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix
# threads flavour, which std::thread needs):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Libraries built for the target (libtiff and its codecs, Little CMS) are
# looked for under LINK_WINDOWS_PREFIX as well as the compiler's own root.
# Test programs run under wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LINK_MINGW_TRIPLET x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${LINK_MINGW_TRIPLET}-gcc-posix ${LINK_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${LINK_MINGW_TRIPLET}-g++-posix ${LINK_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${LINK_MINGW_TRIPLET}-windres)

# Passed on to try_compile projects, which read the toolchain file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LINK_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${LINK_MINGW_TRIPLET})
if(LINK_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${LINK_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only: no DLL is found, so none can be linked by accident.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# Self-contained programs: libstdc++, libgcc and winpthread are linked in, so
# only DLLs that come with Windows are imported.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs (and GoogleTest's discovery of their tests) run under wine,
# in a wine prefix of the build's own rather than the user's ~/.wine; wine
# reads the arguments it is given from Linux as UTF-8.
find_program(LINK_WINE NAMES wine)
if(LINK_WINE)
  set(LINK_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "The wine prefix the test programs run in")
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${LINK_WINE_PREFIX} WINEDEBUG=-all
      WINEDLLOVERRIDES=mscoree,mshtml= LANG=C.UTF-8 ${LINK_WINE})
endif()

# 64-bit Windows: Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix, its POSIX-threads variant),
# whose programs run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# wine keeps the Windows installation that it runs programs in, its prefix, in the build tree
# (or where -DWINEPREFIX=DIR says) rather than in ~/.wine; WINEDEBUG=-all keeps its own
# messages off the programs' stderr. wine by its full path, as a program started with an
# empty environment has no PATH to find it by.
if(NOT WINEPREFIX)
    set(WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
endif()

# wine's loader is linked at a fixed address under 2 GB, and without wine's preloader (Debian has
# none) Linux starts its heap anywhere in the next gigabyte: about one run in a few thousand,
# the heap covers 0x7ffe0000, where wine must map Windows' shared user data, and wine exits 1
# before the program starts, its one message hidden by WINEDEBUG=-all. setarch -R runs wine
# without address randomization, which keeps the heap right after the loader.
find_program(_wine wine NO_CACHE)
find_program(_setarch setarch NO_CACHE)
if(_setarch)
    set(_unrandomized ${_setarch} -R)
endif()
if(_wine)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        env WINEPREFIX=${WINEPREFIX} WINEDEBUG=-all ${_unrandomized} ${_wine})
endif()

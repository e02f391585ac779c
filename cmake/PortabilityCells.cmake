# The portability cells. Courses copy main.cpp and build it with whatever compiler is at
# hand, so it is built by each compiler listed here, at each standard that compiler knows,
# without GNU extensions and with the project's warnings as errors; the whole process suite
# then runs against each build. Most learners use Visual Studio, which cannot run here, so
# MinGW-w64 builds for Windows stand in for it, run under wine. Two toolchains whose static
# PIEs crash at start check that the default build falls back to a link mode that runs.
include_guard(GLOBAL)
include(ForeignBuild)

set(PASS_BY_VALUE_CELL_COMPILERS
    g++-11 g++-12 clang++-13 clang++-14 clang++-15 clang++-16 clang++-19 clang++-22
    CACHE STRING "The compilers of the portability cells")
set(PASS_BY_VALUE_CELL_LIBCXX_COMPILERS clang++-19
    CACHE STRING "The compilers whose cells are built once more against libc++")
set(PASS_BY_VALUE_CELL_MINGW_COMPILERS x86_64-w64-mingw32-g++-posix
    CACHE STRING "The MinGW-w64 compilers of the Windows cells")
set(PASS_BY_VALUE_CELL_CLANG_MINGW_COMPILERS clang++-19
    CACHE STRING "The compilers whose cells are built once more for Windows, over MinGW-w64")

# One entry a standard, its final name before its draft name. C++03 only mended C++98, and
# GCC and Clang build both in a single mode, so c++98 stands for the two.
set(_cell_standards c++98 c++11 c++14 c++17 c++20 c++23|c++2b c++26|c++2c)

# Sets VAR to the first of the |-separated SPELLINGS that COMPILER accepts with the
# options after SPELLINGS, or to nothing if it accepts none.
function(_accepted_standard var compiler spellings)
    string(REPLACE "|" ";" spellings "${spellings}")
    foreach(spelling IN LISTS spellings)
        execute_process(
            COMMAND ${compiler} -std=${spelling} ${ARGN} -Werror -fsyntax-only -x c++ /dev/null
            RESULT_VARIABLE rejected OUTPUT_QUIET ERROR_QUIET)
        if(NOT rejected)
            set(${var} ${spelling} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${var} "" PARENT_SCOPE)
endfunction()

# The Windows cells run under the Windows cross build's emulator, in a wine prefix of this
# build tree, with MSVC's warnings against unsafe or POSIX-only C functions on. Their .exe
# files link the C++ runtime in, with the winpthread that MinGW-w64's libstdc++ needs (which
# Clang links only with -pthread), so that they need only Windows' own DLLs.
toolchain_target(_windows ${PROJECT_SOURCE_DIR}/cmake/toolchains/x86_64-w64-mingw32.cmake)
set(_windows_cell_options -D__MINGW_MSVC_COMPAT_WARNINGS)
set(_windows_cell_link_options -static -pthread)

# Adds the cells of COMPILER, built with the options after NAME, and linked with those after
# LINK, their tests named NAME.*. WINDOWS cells are built and run as Windows programs.
function(_add_cells compiler name)
    cmake_parse_arguments(PARSE_ARGV 2 arg "WINDOWS" "" "LINK")
    find_program(path ${compiler} NO_CACHE)
    if(NOT path)
        message(FATAL_ERROR "portability cells: ${compiler} is not installed")
    endif()
    set(options ${arg_UNPARSED_ARGUMENTS})
    set(link_options ${arg_LINK})
    set(suffix)
    set(run)
    set(properties)
    if(arg_WINDOWS)
        if(NOT _windows_EMULATOR)
            message(FATAL_ERROR "portability cells: wine is not installed")
        endif()
        list(APPEND options ${_windows_cell_options})
        list(APPEND link_options ${_windows_cell_link_options})
        set(suffix .exe)
        set(run SYSTEM Windows ${_windows_EMULATOR})
        set(properties PROPERTIES FIXTURES_REQUIRED windows-cells)
    endif()
    set(standards)
    foreach(spellings IN LISTS _cell_standards)
        _accepted_standard(standard ${path} "${spellings}" ${options})
        if(NOT standard)
            continue()
        endif()
        list(APPEND standards ${standard})
        set(build ${CMAKE_CURRENT_BINARY_DIR}/cells/${name}.${standard}${suffix})
        add_custom_command(OUTPUT ${build}
            COMMAND ${path} -std=${standard} ${PASS_BY_VALUE_CXX_WARNINGS} -Werror ${options}
                    ${link_options} -o ${build} ${PROJECT_SOURCE_DIR}/main.cpp
            DEPENDS ${PROJECT_SOURCE_DIR}/main.cpp
            COMMENT "Building main.cpp with ${name} -std=${standard}"
            VERBATIM)
        set_property(DIRECTORY APPEND PROPERTY cell_builds ${build})
        add_program_tests(${name}.${standard} ${run} ${build} ${properties})
    endforeach()
    list(JOIN standards " " standards)
    message(STATUS "Portability cells of ${name}: ${standards}")
endfunction()

foreach(compiler IN LISTS PASS_BY_VALUE_CELL_COMPILERS)
    _add_cells(${compiler} ${compiler})
endforeach()
foreach(compiler IN LISTS PASS_BY_VALUE_CELL_LIBCXX_COMPILERS)
    _add_cells(${compiler} ${compiler}-libc++ -stdlib=libc++)
endforeach()
foreach(compiler IN LISTS PASS_BY_VALUE_CELL_MINGW_COMPILERS)
    _add_cells(${compiler} ${compiler} WINDOWS)
endforeach()
foreach(compiler IN LISTS PASS_BY_VALUE_CELL_CLANG_MINGW_COMPILERS)
    _add_cells(${compiler} ${compiler}-mingw WINDOWS --target=x86_64-w64-mingw32 LINK -fuse-ld=lld)
endforeach()
if(PASS_BY_VALUE_CELL_MINGW_COMPILERS OR PASS_BY_VALUE_CELL_CLANG_MINGW_COMPILERS)
    add_wine_server(windows-cells ${_windows_WINEPREFIX})
endif()
get_directory_property(builds cell_builds)
add_custom_target(portability_cells ALL DEPENDS ${builds})

# Builds the program with a driver of the project's compiler that links a crash at start
# into each executable linked with the option TRIGGER, as a toolchain does whose such
# executables cannot run, and expects the configure to drop the mode that DROPPED names and to
# choose the mode that CHOSEN names.
function(_add_crashing_toolchain name trigger dropped chosen)
    set(driver ${CMAKE_CURRENT_BINARY_DIR}/drivers/${name})
    set(crash_source ${PROJECT_SOURCE_DIR}/tests/crash_at_start.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/tests/crashing_driver.sh.in ${driver} @ONLY)
    add_foreign_build(${name} -DCMAKE_CXX_COMPILER=${driver}
        EXPECT "${dropped} links but does not run here, so it is not used" MODE "${chosen}")
endfunction()

_add_crashing_toolchain(crashing-static-pie -static-pie "a static PIE" "linking dynamically")
_add_crashing_toolchain(crashing-relr -Wl,-z,pack-relative-relocs
    "a static PIE with packed relative relocations" "linking as a static PIE")

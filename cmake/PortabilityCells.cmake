# The portability cells. Courses copy main.cpp and build it with whatever compiler is at
# hand, so it is built by each compiler listed here, at each standard that compiler knows,
# without GNU extensions and with the project's warnings as errors; the whole process suite
# then runs against each build. Two toolchains whose static PIEs crash at start check that
# the default build falls back to a link mode that runs.
include_guard(GLOBAL)
include(ForeignBuild)

set(PASS_BY_VALUE_CELL_COMPILERS
    g++-11 g++-12 clang++-13 clang++-14 clang++-15 clang++-16 clang++-19 clang++-22
    CACHE STRING "The compilers of the portability cells")
set(PASS_BY_VALUE_CELL_LIBCXX_COMPILERS clang++-19
    CACHE STRING "The compilers whose cells are built once more against libc++")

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

# Adds the cells of COMPILER, built with the options after NAME, their tests named NAME.*.
function(_add_cells compiler name)
    find_program(path ${compiler} NO_CACHE)
    if(NOT path)
        message(FATAL_ERROR "portability cells: ${compiler} is not installed")
    endif()
    set(standards)
    foreach(spellings IN LISTS _cell_standards)
        _accepted_standard(standard ${path} "${spellings}" ${ARGN})
        if(NOT standard)
            continue()
        endif()
        list(APPEND standards ${standard})
        set(build ${CMAKE_CURRENT_BINARY_DIR}/cells/${name}.${standard})
        add_custom_command(OUTPUT ${build}
            COMMAND ${path} -std=${standard} ${PASS_BY_VALUE_CXX_WARNINGS} -Werror ${ARGN}
                    -o ${build} ${PROJECT_SOURCE_DIR}/main.cpp
            DEPENDS ${PROJECT_SOURCE_DIR}/main.cpp
            COMMENT "Building main.cpp with ${name} -std=${standard}"
            VERBATIM)
        set_property(DIRECTORY APPEND PROPERTY cell_builds ${build})
        add_program_tests(${name}.${standard} ${build})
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
get_directory_property(builds cell_builds)
add_custom_target(portability_cells ALL DEPENDS ${builds})

# Builds the program with a driver of the project's compiler that links a crash at start
# into each executable linked with the option TRIGGER, as a toolchain does whose such
# executables cannot run, and expects the configure to drop the mode that DROPPED names.
function(_add_crashing_toolchain name trigger dropped)
    set(driver ${CMAKE_CURRENT_BINARY_DIR}/drivers/${name})
    set(crash_source ${PROJECT_SOURCE_DIR}/tests/crash_at_start.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/tests/crashing_driver.sh.in ${driver} @ONLY)
    add_foreign_build(${name} -DCMAKE_CXX_COMPILER=${driver}
        EXPECT "${dropped} links but does not run here, so it is not used")
endfunction()

_add_crashing_toolchain(crashing-static-pie -static-pie "a static PIE")
_add_crashing_toolchain(crashing-relr -Wl,-z,pack-relative-relocs
    "a static PIE with packed relative relocations")

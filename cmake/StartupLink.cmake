# link_for_fast_startup(TARGET)
#
# A run of this program is almost all process start-up, and most of that is loading and
# relocating the shared C++ runtime. So the runtime is linked in, in the way the toolchain
# allows, and each mode is kept only if a program linked that way runs here (or under the
# emulator of a cross build), not merely links:
# - ELF, with GCC or Clang: a static PIE, which keeps address randomisation, and packed
#   relative relocations (RELR), which shrink what it still relocates. A C library older than
#   glibc 2.36 accepts RELR in a static PIE but does not apply it at start, so the program
#   would crash before main. The order of choice: static PIE with RELR, static PIE, dynamic.
# - MinGW-w64, with GCC or Clang: an .exe with libstdc++, libgcc and winpthread linked in,
#   which needs only Windows' own DLLs and so also runs without MinGW's beside it; or dynamic.
# - Any other toolchain, such as MSVC or Apple's: its own default link, as no such mode is
#   tried with options it may not know.
# The configure says which in one line.
include_guard(GLOBAL)
include(CheckCXXSourceCompiles)
include(CheckCXXSourceRuns)

# One section a function and a datum, so that --gc-sections can drop what is unused.
set(_startup_section_flags -ffunction-sections -fdata-sections)

# It writes through the standard streams and reads a pointer in static data, so it needs
# the same start-up relocations as the program.
set(_startup_probe [[
#include <iostream>
static const char* const text = "probe";
int main() {
    std::cout << text << std::endl;
    return std::cout ? 0 : 1;
}
]])

# Sets the cache variable VAR to whether a probe compiled with the flags COMPILE_FLAGS (one
# string) and linked with the options after them runs here, and says so when it links but
# does not run.
function(_startup_mode_runs var description compile_flags)
    set(CMAKE_REQUIRED_FLAGS "${compile_flags}")
    set(CMAKE_REQUIRED_LINK_OPTIONS ${ARGN})
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles("${_startup_probe}" ${var}_LINKS)
    if(${var}_LINKS)
        check_cxx_source_runs("${_startup_probe}" ${var})
        if(NOT ${var})
            message(STATUS
                "${PROJECT_NAME}: ${description} links but does not run here, so it is not used")
        endif()
    endif()
endfunction()

function(_link_as_static_pie target)
    list(JOIN _startup_section_flags " " section_flags)
    set(static_pie -static-pie LINKER:--gc-sections)
    # GNU ld only warns about a -z option it does not know.
    set(probe_options LINKER:--fatal-warnings)

    set(mode "a static PIE with packed relative relocations")
    set(options ${static_pie} LINKER:-z,pack-relative-relocs)
    _startup_mode_runs(PASS_BY_VALUE_STATIC_PIE_RELR_RUNS "${mode}" "-fPIE ${section_flags}"
        ${options} ${probe_options})
    if(NOT PASS_BY_VALUE_STATIC_PIE_RELR_RUNS)
        set(mode "a static PIE")
        set(options ${static_pie})
        _startup_mode_runs(PASS_BY_VALUE_STATIC_PIE_RUNS "${mode}" "-fPIE ${section_flags}"
            ${options} ${probe_options})
        if(NOT PASS_BY_VALUE_STATIC_PIE_RUNS)
            message(STATUS "${target}: linking dynamically")
            return()
        endif()
    endif()
    message(STATUS "${target}: linking as ${mode}")
    # The tests then check that the program is a static PIE.
    set_property(TARGET ${target} PROPERTY PASS_BY_VALUE_STATIC_PIE ON)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${target} PRIVATE ${_startup_section_flags})
    target_link_options(${target} PRIVATE ${options})
endfunction()

function(_link_self_contained target)
    set(mode "a self-contained executable")
    # MinGW-w64's libstdc++ with POSIX threads needs winpthread, which GCC's driver always
    # links and Clang's only with -pthread.
    set(options -static -pthread)
    _startup_mode_runs(PASS_BY_VALUE_SELF_CONTAINED_RUNS "${mode}" "" ${options})
    if(NOT PASS_BY_VALUE_SELF_CONTAINED_RUNS)
        message(STATUS "${target}: linking dynamically")
        return()
    endif()
    message(STATUS "${target}: linking as ${mode}")
    target_link_options(${target} PRIVATE ${options})
endfunction()

function(link_for_fast_startup target)
    if(MINGW)
        set(mode "a self-contained executable")
    elseif(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
        set(mode "a static PIE")
    else()
        message(STATUS "${target}: linking as ${CMAKE_CXX_COMPILER_ID} does by default: the C++ "
                       "runtime is linked in only for ELF or MinGW-w64, by GCC or Clang")
        return()
    endif()
    if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
        message(STATUS "${target}: linking dynamically: without an emulator, "
                       "${mode} for ${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR} cannot be tried")
        return()
    endif()
    if(MINGW)
        _link_self_contained(${target})
    else()
        _link_as_static_pie(${target})
    endif()
endfunction()

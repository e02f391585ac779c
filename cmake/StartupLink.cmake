# link_for_fast_startup(TARGET)
#
# A run of this program is almost all process start-up, and most of that is loading and
# relocating the shared C++ runtime. A static PIE skips it and keeps address randomisation,
# and packed relative relocations (RELR) shrink what it still relocates. Each mode is kept
# only if a program linked that way runs here, not merely links: a C library older than
# glibc 2.36 accepts RELR in a static PIE but does not apply it at start, so the program
# would crash before main. The order of choice: static PIE with RELR, static PIE, dynamic.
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

# Sets the cache variable VAR to whether a probe linked with the options after DESCRIPTION
# runs here, and says so when it links but does not run.
function(_startup_mode_runs var description)
    list(JOIN _startup_section_flags " " section_flags)
    set(CMAKE_REQUIRED_FLAGS "-fPIE ${section_flags}")
    # GNU ld only warns about a -z option it does not know.
    set(CMAKE_REQUIRED_LINK_OPTIONS ${ARGN} LINKER:--fatal-warnings)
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

function(link_for_fast_startup target)
    if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
        message(STATUS "${target}: linking dynamically: without an emulator, "
                       "a static PIE for ${CMAKE_SYSTEM_PROCESSOR} cannot be tried")
        return()
    endif()

    set(static_pie -static-pie LINKER:--gc-sections)
    set(mode "a static PIE with packed relative relocations")
    set(options ${static_pie} LINKER:-z,pack-relative-relocs)
    _startup_mode_runs(PASS_BY_VALUE_STATIC_PIE_RELR_RUNS "${mode}" ${options})
    if(NOT PASS_BY_VALUE_STATIC_PIE_RELR_RUNS)
        set(mode "a static PIE")
        set(options ${static_pie})
        _startup_mode_runs(PASS_BY_VALUE_STATIC_PIE_RUNS "${mode}" ${options})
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

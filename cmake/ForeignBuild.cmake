# add_foreign_build(NAME OPTION... [EXPECT REGEX MODE TEXT] [SYSTEM NAME] [LAUNCHER COMMAND...])
#
# Tests the program as another toolchain builds it: a test NAME.Build configures and builds
# the program alone with the cache options OPTION..., such as -DCMAKE_TOOLCHAIN_FILE=FILE,
# and reports the link mode chosen; the whole process suite then runs against that build,
# under LAUNCHER if given, as built for the system NAME if given. With EXPECT, the build fails
# unless its configure printed REGEX, and unless the link mode it chose last is TEXT, such as
# "linking dynamically".
#
# toolchain_target(VAR TOOLCHAIN): sets VAR_SYSTEM, VAR_EMULATOR and VAR_WINEPREFIX to the
# CMAKE_SYSTEM_NAME, CMAKE_CROSSCOMPILING_EMULATOR and WINEPREFIX (if any) that the toolchain
# file TOOLCHAIN sets in this build.
#
# add_wine_server(FIXTURE PREFIX): keeps a wineserver running for the wine prefix PREFIX
# while the tests that require the CTest fixture FIXTURE run, and makes the prefix first.
include_guard(GLOBAL)

function(add_foreign_build name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXPECT;MODE;SYSTEM" "LAUNCHER")
    if(arg_EXPECT AND NOT arg_MODE)
        message(FATAL_ERROR "add_foreign_build(${name}): EXPECT needs the MODE finally chosen")
    endif()
    set(build ${CMAKE_CURRENT_BINARY_DIR}/foreign/${name})
    add_test(NAME ${name}.Build
        COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DBUILD=${build}
                "-DGENERATOR=${CMAKE_GENERATOR}" "-DOPTIONS=${arg_UNPARSED_ARGUMENTS}"
                "-DEXPECT=${arg_EXPECT}" "-DMODE=${arg_MODE}"
                -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
                -P ${PROJECT_SOURCE_DIR}/tests/foreign_build.cmake)
    set_tests_properties(${name}.Build PROPERTIES FIXTURES_SETUP ${name})
    set(system)
    set(suffix)
    if(arg_SYSTEM)
        set(system SYSTEM ${arg_SYSTEM})
    endif()
    if(arg_SYSTEM STREQUAL "Windows")
        set(suffix .exe)
    endif()
    add_program_tests(${name} ${system} ${arg_LAUNCHER} ${build}/pass-by-value${suffix}
        PROPERTIES FIXTURES_REQUIRED ${name})
endfunction()

function(toolchain_target var toolchain)
    include(${toolchain}) # its other settings stay in this function's scope
    set(${var}_SYSTEM ${CMAKE_SYSTEM_NAME} PARENT_SCOPE)
    set(${var}_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR} PARENT_SCOPE)
    set(${var}_WINEPREFIX ${WINEPREFIX} PARENT_SCOPE)
endfunction()

# A wineserver that a run of wine starts itself, when none is running, holds that run's stderr
# open until it exits, seconds after the run, and shares the run's file size limit, under which
# it crashes.
function(add_wine_server fixture prefix)
    set(script ${PROJECT_SOURCE_DIR}/tests/wine_server.cmake)
    add_test(NAME ${fixture}.WineServer COMMAND ${CMAKE_COMMAND} -DPREFIX=${prefix} -P ${script})
    add_test(NAME ${fixture}.WineServerStop
        COMMAND ${CMAKE_COMMAND} -DPREFIX=${prefix} -DSTOP=ON -P ${script})
    # Started before the other tests, as making a prefix takes seconds, and the tests that
    # need it wait for it.
    set_tests_properties(${fixture}.WineServer PROPERTIES FIXTURES_SETUP ${fixture} COST 1000)
    set_tests_properties(${fixture}.WineServerStop PROPERTIES FIXTURES_CLEANUP ${fixture})
endfunction()

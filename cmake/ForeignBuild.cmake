# add_foreign_build(NAME OPTION [EXPECT REGEX] [LAUNCHER COMMAND...])
#
# Tests the program as another toolchain builds it: a test NAME.Build configures and builds
# the program alone with the cache option OPTION, such as -DCMAKE_TOOLCHAIN_FILE=FILE, and
# reports the link mode chosen; the whole process suite then runs against that build, under
# LAUNCHER if given. With EXPECT, the build fails unless its configure printed REGEX.
include_guard(GLOBAL)

function(add_foreign_build name option)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "EXPECT" "LAUNCHER")
    set(build ${CMAKE_CURRENT_BINARY_DIR}/foreign/${name})
    add_test(NAME ${name}.Build
        COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DBUILD=${build}
                "-DGENERATOR=${CMAKE_GENERATOR}" "-DOPTION=${option}" "-DEXPECT=${arg_EXPECT}"
                -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
                -P ${PROJECT_SOURCE_DIR}/tests/foreign_build.cmake)
    set_tests_properties(${name}.Build PROPERTIES FIXTURES_SETUP ${name})
    add_program_tests(${name} ${arg_LAUNCHER} ${build}/pass-by-value
        PROPERTIES FIXTURES_REQUIRED ${name})
endfunction()

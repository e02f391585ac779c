# The experiments of the README's "Try it" section: each edit to main.cpp, built with the
# project's warnings, must print what the README says or stop the build where it says.
# tests/try_it.py reads them from README.md at configure time; each is one test a compiler.
include_guard(GLOBAL)
include(FailingChecks)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(_try_it ${PROJECT_SOURCE_DIR}/tests/try_it.py)
set(_readme ${PROJECT_SOURCE_DIR}/README.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_readme} ${_try_it})
execute_process(COMMAND ${Python3_EXECUTABLE} ${_try_it} list ${_readme}
    OUTPUT_VARIABLE _experiments ERROR_VARIABLE _error RESULT_VARIABLE _failed)
if(_failed)
    message(FATAL_ERROR "${_error}")
endif()
string(STRIP "${_experiments}" _experiments)
string(REPLACE "\n" ";" _experiments "${_experiments}")

set(_flags -std=c++17 ${PASS_BY_VALUE_CXX_WARNINGS})
if(CMAKE_COMPILE_WARNING_AS_ERROR)
    list(APPEND _flags -Werror)
endif()

# The README names the line a build stops at, not a compiler's words, so g++ and clang++
# must both agree with it: the project's compiler, and one of the other family.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(_own g++)
    set(_other clang++)
else()
    set(_own clang++)
    set(_other g++)
endif()
find_program(PASS_BY_VALUE_TRY_IT_OTHER_COMPILER ${_other} REQUIRED
    DOC "The compiler that checks the README's experiments besides the project's")

function(_add_try_it experiment name compiler)
    add_test(NAME try_it.${experiment}.${name}
        COMMAND ${Python3_EXECUTABLE} ${_try_it} check ${_readme} ${PROJECT_SOURCE_DIR}/main.cpp
                ${experiment} ${compiler} ${_flags})
endfunction()

foreach(experiment IN LISTS _experiments)
    _add_try_it(${experiment} ${_own} ${CMAKE_CXX_COMPILER})
    _add_try_it(${experiment} ${_other} ${PASS_BY_VALUE_TRY_IT_OTHER_COMPILER})
endforeach()

# On a copy of the README with a wrong result, the check of all its experiments must fail.
# (Arguments of a test are a CMake list, so the script holds no semicolon.)
set(_check_all sh -c [[
    python=$1 try_it=$2 readme=$3 source=$4
    shift 4
    for experiment in $("$python" "$try_it" list "$readme")
    do
        "$python" "$try_it" check "$readme" "$source" "$experiment" "$@" || exit
    done]] sh ${Python3_EXECUTABLE} ${_try_it} ${_readme} ${PROJECT_SOURCE_DIR}/main.cpp
    ${CMAKE_CXX_COMPILER} ${_flags})
add_failing_check(try_it.FailsOnAWrongOutput
    EDIT ${_readme} "It prints:\n\n```text\nThe final value of A is "
                    "It prints:\n\n```text\nThe final value of A is 1"
    MESSAGE "the README says it prints" COMMAND ${_check_all})
add_failing_check(try_it.FailsOnAWrongLine
    EDIT ${_readme} "The build stops at `A.addToMe(10);`" "The build stops at `B.addToMe(A);`"
    MESSAGE "says the build stops at `B.addToMe\\(A\\).`, on line [0-9]+, but it stops on line"
    COMMAND ${_check_all})

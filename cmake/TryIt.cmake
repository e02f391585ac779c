# The experiments of the README's "Try it" section: each edit to main.cpp, built with the
# project's warnings by g++ and clang++ at the oldest and the newest standard each knows, must
# print what the README says for that build or stop the build where it says; git must apply
# each diff as written; and the tests must name the rule that the first edit breaks, as the
# README says. tests/try_it.py reads the experiments from README.md at configure time.
include_guard(GLOBAL)
include(FailingChecks)
include(OutputLines)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_package(Git REQUIRED)

set(_try_it ${PROJECT_SOURCE_DIR}/tests/try_it.py)
set(_readme ${PROJECT_SOURCE_DIR}/README.md)
set(_main ${PROJECT_SOURCE_DIR}/main.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_readme} ${_try_it})
output_lines(_experiments ${Python3_EXECUTABLE} ${_try_it} list ${_readme})

set(_flags ${PASS_BY_VALUE_CXX_WARNINGS})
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

# _standards_known(COMPILER OLDEST NEWEST): the oldest and the newest -std= that COMPILER
# accepts, of C++98 to C++26 by each name GCC and Clang give them.
set(_empty_source ${CMAKE_CURRENT_BINARY_DIR}/try-it-empty.cpp)
file(WRITE ${_empty_source} "")
function(_standards_known compiler oldest newest)
    set(accepted)
    foreach(standard c++98 c++11 c++14 c++17 c++2a c++20 c++2b c++23 c++2c c++26)
        execute_process(COMMAND ${compiler} -std=${standard} -fsyntax-only ${_empty_source}
            RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
        if(NOT failed)
            list(APPEND accepted ${standard})
        endif()
    endforeach()
    if(NOT accepted)
        message(FATAL_ERROR "${compiler} accepts no -std= from C++98 to C++26")
    endif()
    list(GET accepted 0 first)
    list(GET accepted -1 last)
    set(${oldest} ${first} PARENT_SCOPE)
    set(${newest} ${last} PARENT_SCOPE)
endfunction()

function(_add_try_it experiment name compiler)
    _standards_known(${compiler} oldest newest)
    foreach(standard IN ITEMS ${oldest} ${newest})
        add_test(NAME try_it.${experiment}.${name}.${standard}
            COMMAND ${Python3_EXECUTABLE} ${_try_it} check ${_readme} ${_main} ${experiment}
                    ${standard} ${compiler} ${_flags})
    endforeach()
endfunction()

foreach(experiment IN LISTS _experiments)
    _add_try_it(${experiment} ${_own} ${CMAKE_CXX_COMPILER})
    _add_try_it(${experiment} ${_other} ${PASS_BY_VALUE_TRY_IT_OTHER_COMPILER})
    add_test(NAME try_it.${experiment}.GitApplies
        COMMAND ${Python3_EXECUTABLE} ${_try_it} git-apply ${_readme} ${_main} ${experiment})
    set_tests_properties(try_it.${experiment}.GitApplies PROPERTIES
        ENVIRONMENT "GIT=${GIT_EXECUTABLE}")
endforeach()

# After the first edit, the README says, the list of failed tests starts with a class test
# that it names, and that test says what it names. The class tests, built against main.cpp
# with that edit, stop at their first failure, in the order ctest lists them.
file(READ ${_readme} _text)
string(REGEX MATCH "list starts with[ \n]+`number\\.([^`]+)`" _found "${_text}")
set(_first_failure ${CMAKE_MATCH_1})
string(REGEX MATCH "and it says[ \n]+`([^`]+)`" _found "${_text}")
set(_first_message ${CMAKE_MATCH_1})
if(NOT _first_failure OR NOT _first_message)
    message(FATAL_ERROR "README.md no longer says which test fails first after the first edit, "
        "and what it says")
endif()
list(GET _experiments 0 _first)
execute_process(COMMAND ${Python3_EXECUTABLE} ${_try_it} edited ${_readme} ${_main} ${_first}
    OUTPUT_VARIABLE _edited ERROR_VARIABLE _error RESULT_VARIABLE _failed)
if(_failed)
    message(FATAL_ERROR "${_error}")
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/try-it-first-edit/main.cpp "${_edited}")
add_executable(number_test_first_edit number_test.cpp)
target_include_directories(number_test_first_edit
    PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/try-it-first-edit)
target_compile_features(number_test_first_edit PRIVATE cxx_std_17)
target_link_libraries(number_test_first_edit PRIVATE pass_by_value_warnings GTest::gtest_main)
string(REPLACE "." "\\." _escaped "${_first_message}\n[  FAILED  ] ${_first_failure} ")
string(REPLACE "[" "\\[" _escaped "${_escaped}")
string(REPLACE "]" "\\]" _escaped "${_escaped}")
add_test(NAME try_it.${_first}.FirstFailure COMMAND number_test_first_edit --gtest_fail_fast)
set_tests_properties(try_it.${_first}.FirstFailure PROPERTIES PASS_REGULAR_EXPRESSION "${_escaped}")

# On a copy of the README with a wrong result, the check of all its experiments must fail.
# (Arguments of a test are a CMake list, so the script holds no semicolon.)
set(_check_all sh -c [[
    python=$1 try_it=$2 readme=$3 source=$4
    shift 4
    for experiment in $("$python" "$try_it" list "$readme")
    do
        "$python" "$try_it" check "$readme" "$source" "$experiment" c++17 "$@" || exit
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

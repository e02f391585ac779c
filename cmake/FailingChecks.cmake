# add_failing_check(NAME [EDIT FILE FROM TO] MESSAGE REGEX COMMAND...)
#
# A check that cannot fail guards nothing. The test NAME runs COMMAND, one of the project's
# checks, on input it must reject, and passes only if COMMAND fails and prints REGEX (on
# stdout or stderr). With EDIT, COMMAND runs with FILE, wherever one of its arguments names it,
# replaced by a copy made when the test runs, in which FROM is replaced by TO: the wrong input
# follows FILE as it changes, and the test fails if FILE no longer holds FROM. As in add_test,
# no argument may hold a semicolon.
include_guard(GLOBAL)

function(add_failing_check name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "MESSAGE" "EDIT;COMMAND")
    if(NOT arg_MESSAGE OR NOT arg_COMMAND)
        message(FATAL_ERROR "add_failing_check(${name}): MESSAGE and COMMAND are required")
    endif()
    set(edit)
    if(arg_EDIT)
        list(LENGTH arg_EDIT length)
        if(NOT length EQUAL 3)
            message(FATAL_ERROR "add_failing_check(${name}): EDIT takes FILE FROM TO")
        endif()
        list(GET arg_EDIT 0 file)
        list(GET arg_EDIT 1 from)
        list(GET arg_EDIT 2 to)
        get_filename_component(file_name ${file} NAME)
        set(edit -DFILE=${file} -DFROM=${from} -DTO=${to}
                 -DCOPY=${CMAKE_CURRENT_BINARY_DIR}/wrong-inputs/${name}/${file_name})
    endif()
    add_test(NAME ${name}
        COMMAND ${CMAKE_COMMAND} ${edit} -DMESSAGE=${arg_MESSAGE}
                -P ${PROJECT_SOURCE_DIR}/tests/expect_failure.cmake ${arg_COMMAND})
endfunction()

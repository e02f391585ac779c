# cmake [-DFILE=PATH -DFROM=TEXT -DTO=TEXT -DCOPY=PATH] -DMESSAGE=REGEX
#       -P expect_failure.cmake COMMAND...
#
# Runs COMMAND, and fails unless it fails and its output matches MESSAGE. With FILE, COMMAND
# runs instead with each mention of FILE in its arguments replaced by COPY, a copy of FILE with
# FROM replaced by TO; that FILE no longer holds FROM fails too.
set(command)
set(after_script FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(index RANGE 1 ${last})
    set(argument "${CMAKE_ARGV${index}}")
    if(after_script)
        if(FILE)
            string(REPLACE "${FILE}" "${COPY}" argument "${argument}")
        endif()
        list(APPEND command "${argument}")
    elseif(argument STREQUAL "-P")
        math(EXPR script_index "${index} + 1")
        set(skip_to ${script_index})
    elseif(DEFINED skip_to AND index EQUAL skip_to)
        set(after_script TRUE)
    endif()
endforeach()
if(NOT command)
    message(FATAL_ERROR "no command to run")
endif()

if(FILE)
    file(READ "${FILE}" content)
    string(FIND "${content}" "${FROM}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "${FILE} no longer holds \"${FROM}\": make this wrong input again")
    endif()
    string(REPLACE "${FROM}" "${TO}" content "${content}")
    file(WRITE "${COPY}" "${content}")
endif()

execute_process(COMMAND ${command} OUTPUT_VARIABLE output ERROR_VARIABLE output
    RESULT_VARIABLE result)
message("${output}")
if(result EQUAL 0)
    message(FATAL_ERROR "the check passed on a wrong input")
endif()
if(NOT output MATCHES "${MESSAGE}")
    message(FATAL_ERROR "the check failed (${result}), but without saying \"${MESSAGE}\"")
endif()

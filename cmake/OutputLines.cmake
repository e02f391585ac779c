# output_lines(VAR COMMAND...): runs COMMAND at configure time and sets VAR to the lines it
# prints, as a list; a failing COMMAND fails the configure with what it wrote to stderr.
include_guard(GLOBAL)

function(output_lines var)
    execute_process(COMMAND ${ARGN}
        OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${error}")
    endif()
    string(STRIP "${output}" output)
    string(REPLACE "\n" ";" output "${output}")
    set(${var} "${output}" PARENT_SCOPE)
endfunction()

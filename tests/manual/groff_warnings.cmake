# cmake -DGROFF=PATH -P groff_warnings.cmake PAGE: fails if groff warns of anything in PAGE, a
# manual page, as man formats it.
math(EXPR last "${CMAKE_ARGC} - 1")
set(page ${CMAKE_ARGV${last}})
execute_process(COMMAND ${GROFF} -man -ww -z ${page}
    OUTPUT_VARIABLE warnings ERROR_VARIABLE warnings RESULT_VARIABLE failed)
if(failed OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff on ${page}:\n${warnings}")
endif()

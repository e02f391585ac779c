# cmake -DLOCALEDEF=PATH -DLOCALES=DIR -P locales.cmake: compiles de_DE.UTF-8 into DIR. Where
# the system lacks the locale's sources, it says so and leaves DIR without it, and the row that
# needs it is skipped with that reason.
file(MAKE_DIRECTORY ${LOCALES})
execute_process(COMMAND ${LOCALEDEF} -i de_DE -f UTF-8 ${LOCALES}/de_DE.UTF-8
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(failed)
    file(REMOVE_RECURSE ${LOCALES}/de_DE.UTF-8)
    message("localedef could not compile de_DE.UTF-8, so the German-locale row is skipped:\n"
            "${output}")
endif()

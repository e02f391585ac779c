# Starts a wineserver that stays for the wine prefix PREFIX, after making the prefix if it is
# new, or with STOP, ends it. Whatever server was left running for PREFIX is ended first.
set(wine env WINEPREFIX=${PREFIX} WINEDEBUG=-all)
execute_process(COMMAND ${wine} wineserver -k OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${wine} wineserver -w OUTPUT_QUIET ERROR_QUIET)
if(STOP)
    return()
endif()

# The server, and the Windows services that wineboot starts, keep the stdio they are given
# until they end, so none of it is the test's.
file(MAKE_DIRECTORY ${PREFIX})
execute_process(COMMAND ${wine} wineserver -p
    INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "wineserver -p failed for ${PREFIX}")
endif()
set(log ${PREFIX}/wineboot.log)
# Without address randomization, as the toolchain file runs wine, for the same reason.
execute_process(COMMAND ${wine} setarch -R wine wineboot --init
    INPUT_FILE /dev/null OUTPUT_FILE ${log} ERROR_FILE ${log} RESULT_VARIABLE failed)
if(failed)
    file(READ ${log} output)
    message(FATAL_ERROR "wineboot --init failed for ${PREFIX}:\n${output}")
endif()

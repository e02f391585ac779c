# cmake -DPYTHON=PATH -DRATIOS=PATH -DTIMINGS=PATH -DEXPECTED=PATH -P ratios.cmake
#
# Runs RATIOS (bench/ratios.py) on TIMINGS, known timings in hyperfine's JSON export, and
# fails unless it succeeds and prints EXPECTED.
execute_process(COMMAND ${PYTHON} ${RATIOS} ${TIMINGS} OUTPUT_VARIABLE printed
    RESULT_VARIABLE result)
file(READ ${EXPECTED} expected)
if(NOT result EQUAL 0 OR NOT printed STREQUAL expected)
    message(FATAL_ERROR "${RATIOS} printed, with status ${result}:\n${printed}\nnot:\n${expected}")
endif()

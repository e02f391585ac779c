# Included by the gate's demonstration that .ci/run prints a failed test as soon as it fails:
# one test fails, and the other starts after it and ends only once the run has printed that
# failure, which the demonstration says by making the file failure-printed in the copy
# (tests/gate/in_copy.py --signal). Were the failure printed only when the preset ends, the
# other would wait until its timeout, and fail too.
add_test(NAME demonstration.FailsAtOnce COMMAND sh -c "echo the planted failure && exit 1")
add_test(NAME demonstration.EndsOnceTheFailureIsPrinted
    COMMAND ${CMAKE_COMMAND} -DFILE=${PROJECT_SOURCE_DIR}/failure-printed
            -P ${CMAKE_CURRENT_LIST_DIR}/wait_for_file.cmake)
set_tests_properties(demonstration.EndsOnceTheFailureIsPrinted PROPERTIES
    DEPENDS demonstration.FailsAtOnce TIMEOUT 60)

# Configures and builds the program alone from SOURCE in a new BUILD, with GENERATOR and the
# cache options OPTIONS (a list), then prints the link mode that the configure chose. Fails if
# either step fails, or if EXPECT is given and the configure did not print it, or if MODE is
# given and the link mode that the configure chose is not that one.
file(REMOVE_RECURSE ${BUILD})
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G ${GENERATOR} ${OPTIONS}
            -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
            -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
    OUTPUT_VARIABLE configured ERROR_VARIABLE configured RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "configure failed:\n${configured}")
endif()
string(REGEX MATCHALL "-- pass-by-value: [^\n]*" modes "${configured}")
string(REPLACE ";" "\n" modes "${modes}")
message("${modes}")
if(EXPECT AND NOT configured MATCHES "${EXPECT}")
    message(FATAL_ERROR "the configure did not say \"${EXPECT}\"")
endif()
# A fallback that keeps an option of the mode it drops can still say that it dropped it.
string(REGEX MATCHALL "-- pass-by-value: linking [^\n]*" chosen "${configured}")
list(LENGTH chosen count)
if(MODE AND NOT (count EQUAL 1 AND chosen STREQUAL "-- pass-by-value: ${MODE}"))
    message(FATAL_ERROR "the configure chose \"${chosen}\", not \"${MODE}\"")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD}
    OUTPUT_VARIABLE built ERROR_VARIABLE built RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "build failed:\n${built}")
endif()

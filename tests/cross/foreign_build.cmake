# Configures and builds the program alone from SOURCE in a new BUILD, with GENERATOR and the
# cache options OPTIONS (a list). Fails if either step fails.
file(REMOVE_RECURSE ${BUILD})
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G ${GENERATOR} ${OPTIONS}
            -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
            -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
    OUTPUT_VARIABLE configured ERROR_VARIABLE configured RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "configure failed:\n${configured}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD}
    OUTPUT_VARIABLE built ERROR_VARIABLE built RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "build failed:\n${built}")
endif()

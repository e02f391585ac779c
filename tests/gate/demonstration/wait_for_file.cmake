# cmake -DFILE=PATH -P wait_for_file.cmake: ends once the file PATH exists.
while(NOT EXISTS ${FILE})
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
endwhile()

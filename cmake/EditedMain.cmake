# add_edited_main(TARGET FROM TO [FROM TO]...)
#
# Builds the program TARGET from a copy of main.cpp, made at configure time, with each FROM
# replaced by its TO. Fails the configure if main.cpp no longer has a FROM, so that no edited
# copy is silently the original.
include_guard(GLOBAL)

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/main.cpp)

function(add_edited_main target)
    file(READ ${PROJECT_SOURCE_DIR}/main.cpp source)
    math(EXPR last "${ARGC} - 1")
    foreach(from_index RANGE 1 ${last} 2)
        math(EXPR to_index "${from_index} + 1")
        set(from "${ARGV${from_index}}")
        string(FIND "${source}" "${from}" found)
        if(found EQUAL -1)
            message(FATAL_ERROR "${target}: main.cpp no longer has \"${from}\"")
        endif()
        string(REPLACE "${from}" "${ARGV${to_index}}" source "${source}")
    endforeach()
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/edited/${target}.cpp)
    file(WRITE ${copy} "${source}")
    add_executable(${target} ${copy})
endfunction()

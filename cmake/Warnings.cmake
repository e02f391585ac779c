# The target pass_by_value_warnings carries the warnings that every target of the project
# builds with. main.cpp must stay free of them on every compiler and standard.
include_guard(GLOBAL)

set(PASS_BY_VALUE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
set(PASS_BY_VALUE_CXX_WARNINGS ${PASS_BY_VALUE_WARNINGS} -Wold-style-cast)

add_library(pass_by_value_warnings INTERFACE)
target_compile_options(pass_by_value_warnings INTERFACE
    "$<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang,AppleClang>:${PASS_BY_VALUE_CXX_WARNINGS}>"
    "$<$<COMPILE_LANG_AND_ID:C,GNU,Clang,AppleClang>:${PASS_BY_VALUE_WARNINGS}>"
    "$<$<CXX_COMPILER_ID:MSVC>:/W4>")

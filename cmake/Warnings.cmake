# The target pass_by_value_warnings carries the warnings that every target of the project
# builds with. main.cpp must stay free of them on every compiler and standard.
include_guard(GLOBAL)

# Also read by the checks that build main.cpp with other compilers than the project's.
set(PASS_BY_VALUE_CXX_WARNINGS
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast)

add_library(pass_by_value_warnings INTERFACE)
# Spelled for the command line the compiler reads, not for its maker: clang-cl is Clang with
# MSVC's command line, where -Wall means -Weverything.
if(CMAKE_CXX_COMPILER_ID STREQUAL "MSVC" OR CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
    target_compile_options(pass_by_value_warnings INTERFACE /W4)
    set(_warnings_as_errors /WX)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang|AppleClang)$")
    target_compile_options(pass_by_value_warnings INTERFACE ${PASS_BY_VALUE_CXX_WARNINGS})
    set(_warnings_as_errors -Werror)
endif()

# CMake acts on CMAKE_COMPILE_WARNING_AS_ERROR, which the check presets set, from 3.24 on.
if(CMAKE_COMPILE_WARNING_AS_ERROR AND CMAKE_VERSION VERSION_LESS 3.24)
    target_compile_options(pass_by_value_warnings INTERFACE ${_warnings_as_errors})
endif()

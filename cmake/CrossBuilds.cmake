# The cross builds: the program built by each toolchain file in cmake/toolchains/ listed
# here, its link mode chosen by running probes under the toolchain's emulator, and the whole
# process suite run against each build under that emulator.
include_guard(GLOBAL)
include(ForeignBuild)

set(PASS_BY_VALUE_CROSS_TARGETS
    i686-linux-gnu aarch64-linux-gnu riscv64-linux-gnu powerpc64le-linux-gnu s390x-linux-gnu
    CACHE STRING "The toolchain files (cmake/toolchains/NAME.cmake) of the cross builds")

# Sets VAR to the emulator that TOOLCHAIN names; its other settings stay in this scope.
function(_toolchain_emulator var toolchain)
    include(${toolchain})
    set(${var} ${CMAKE_CROSSCOMPILING_EMULATOR} PARENT_SCOPE)
endfunction()

foreach(target IN LISTS PASS_BY_VALUE_CROSS_TARGETS)
    set(toolchain ${PROJECT_SOURCE_DIR}/cmake/toolchains/${target}.cmake)
    _toolchain_emulator(emulator ${toolchain})
    add_foreign_build(${target} -DCMAKE_TOOLCHAIN_FILE=${toolchain} LAUNCHER ${emulator})
endforeach()

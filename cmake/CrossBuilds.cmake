# The cross builds: the program built by each toolchain file in cmake/toolchains/ listed
# here, its link mode chosen by running probes under the toolchain's emulator, and the whole
# process suite run against each build under that emulator.
include_guard(GLOBAL)
include(ForeignBuild)

set(PASS_BY_VALUE_CROSS_TARGETS
    i686-linux-gnu aarch64-linux-gnu riscv64-linux-gnu powerpc64le-linux-gnu s390x-linux-gnu
    x86_64-w64-mingw32
    CACHE STRING "The toolchain files (cmake/toolchains/NAME.cmake) of the cross builds")

foreach(target IN LISTS PASS_BY_VALUE_CROSS_TARGETS)
    set(toolchain ${PROJECT_SOURCE_DIR}/cmake/toolchains/${target}.cmake)
    toolchain_target(cross ${toolchain})
    if(NOT cross_EMULATOR)
        message(FATAL_ERROR "cross build ${target}: its emulator is not installed")
    endif()
    set(options -DCMAKE_TOOLCHAIN_FILE=${toolchain})
    if(cross_WINEPREFIX)
        list(APPEND options -DWINEPREFIX=${cross_WINEPREFIX})
    endif()
    add_foreign_build(${target} ${options} SYSTEM ${cross_SYSTEM} LAUNCHER ${cross_EMULATOR})
    if(cross_WINEPREFIX)
        # The build's probes, then the suite, run in one prefix of this build tree, made first.
        add_wine_server(${target} ${cross_WINEPREFIX})
        set_tests_properties(${target}.Build PROPERTIES DEPENDS ${target}.WineServer)
    endif()
endforeach()

# 64-bit little-endian POWER (ppc64le): Debian's g++-powerpc64le-linux-gnu, under qemu-ppc64le.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(CROSS_TRIPLET powerpc64le-linux-gnu)
set(CROSS_QEMU_ARCH ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# 32-bit x86 (i686): Debian's g++-i686-linux-gnu, under qemu-i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CROSS_TRIPLET i686-linux-gnu)
set(CROSS_QEMU_ARCH i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# 64-bit IBM Z (s390x), big-endian: Debian's g++-s390x-linux-gnu, under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CROSS_TRIPLET s390x-linux-gnu)
set(CROSS_QEMU_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# 64-bit RISC-V (riscv64): Debian's g++-riscv64-linux-gnu, under qemu-riscv64.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(CROSS_TRIPLET riscv64-linux-gnu)
set(CROSS_QEMU_ARCH riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

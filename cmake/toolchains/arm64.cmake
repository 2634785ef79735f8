# Cross build for Debian's arm64 (64-bit Raspberry Pi OS) on another Debian:
#     cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm64.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TOVRIK_GNU_TRIPLET aarch64-linux-gnu)
set(TOVRIK_QEMU qemu-aarch64)
set(TOVRIK_DEBIAN_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)

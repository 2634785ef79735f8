# Cross build for Debian's armhf (32-bit Raspberry Pi OS) on another Debian:
#     cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TOVRIK_GNU_TRIPLET arm-linux-gnueabihf)
set(TOVRIK_QEMU qemu-arm)
set(TOVRIK_DEBIAN_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)

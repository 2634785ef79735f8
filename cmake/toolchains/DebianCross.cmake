# What both cross builds share: Debian's cross compiler for the target's GNU triplet, the
# target's libraries and headers where Debian's multiarch puts them (no separate root), and
# qemu's user-mode emulator to run the target's programs (the tests) on the build machine.
# Included by the toolchain files beside it, which set TOVRIK_GNU_TRIPLET,
# CMAKE_SYSTEM_PROCESSOR, TOVRIK_QEMU and TOVRIK_DEBIAN_ARCH (the package's architecture, and
# the one whose classic SDL the tests take). scripts/cross_packages.sh installs what it needs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${TOVRIK_GNU_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TOVRIK_GNU_TRIPLET})

# pkg-config reads the target's .pc files only, whichever pkg-config runs.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${TOVRIK_GNU_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

# The target's programs run under qemu-user, started by CMake and CTest wherever a target's
# program is (tests found in a test program, custom commands); no binfmt registration needed.
# The target's dynamic loader and libraries are installed under their multiarch paths, where
# qemu finds them as they are.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(TOVRIK_QEMU_PROGRAM NAMES ${TOVRIK_QEMU} ${TOVRIK_QEMU}-static)
    if(TOVRIK_QEMU_PROGRAM)
        # Kept in the cache, where other tools find it (bench/measure_process.py).
        set(CMAKE_CROSSCOMPILING_EMULATOR ${TOVRIK_QEMU_PROGRAM} CACHE STRING
            "Command that runs the target's programs on the build machine")
    endif()
endif()

# The SDL libraries that the tests run on, and the functions that register a test on each.
include(GoogleTest)

# The SDL tests run twice: on the SDL 1.2 that the build links (sdl12-compat, Debian's
# libsdl1.2-compat-dev) and on classic SDL 1.2.15, the library that apt installs for the
# game's package on Debian 12 where sdl12-compat is not installed. The two conflict as
# packages, so classic SDL's library is taken from its Debian package into the build folder and
# the same binaries run with it first on the library path. Labels sdl12-compat and classic-sdl
# run either alone (ctest -L classic-sdl); the classic runs' names begin with "classic-sdl.".
option(TOVRIK_TEST_CLASSIC_SDL "Run the SDL tests on classic SDL 1.2.15 too" ON)
set(TOVRIK_CLASSIC_SDL_DIR ${CMAKE_BINARY_DIR}/classic-sdl)
if(TOVRIK_TEST_CLASSIC_SDL AND NOT EXISTS ${TOVRIK_CLASSIC_SDL_DIR}/libSDL-1.2.so.0)
    message(STATUS "Taking classic SDL 1.2.15 from Debian's package into ${TOVRIK_CLASSIC_SDL_DIR}")
    # A cross build's tests run on the target's classic SDL (its toolchain file names the
    # Debian architecture).
    execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/classic_sdl.sh ${TOVRIK_CLASSIC_SDL_DIR}
                            ${TOVRIK_DEBIAN_ARCH}
                    RESULT_VARIABLE classic_result)
    if(NOT classic_result EQUAL 0)
        message(FATAL_ERROR "couldn't take classic SDL 1.2.15 from Debian's package (see above). "
                "`scripts/prepare.sh test` installs what it needs; -DTOVRIK_TEST_CLASSIC_SDL=OFF "
                "tests on one SDL only.")
    endif()
endif()

# The SDL libraries a test runs on: a label each, with the test name's prefix and the
# environment that selects the library (TOVRIK_SDL_LIBRARY tells the test which one it is on).
set(sdl_libraries sdl12-compat)
set(sdl12-compat_prefix "")
set(sdl12-compat_environment "TOVRIK_SDL_LIBRARY=sdl12-compat")
if(TOVRIK_TEST_CLASSIC_SDL)
    list(APPEND sdl_libraries classic-sdl)
    set(classic-sdl_prefix "classic-sdl.")
    set(classic-sdl_environment
        "TOVRIK_SDL_LIBRARY=classic-sdl;LD_LIBRARY_PATH=${TOVRIK_CLASSIC_SDL_DIR}")
endif()

# The tests of a GoogleTest program are listed by running it once it is built; under an emulator
# (a cross build) that start takes several seconds more than the 5 s allowed by default.
set(tovrik_gtest_discovery DISCOVERY_TIMEOUT 5)
if(CMAKE_CROSSCOMPILING)
    set(tovrik_gtest_discovery DISCOVERY_TIMEOUT 120)
endif()

# A GoogleTest program whose tests use SDL, under the dummy video driver, on each SDL library.
# The tests are found when the program is built; their environment is set by a script of our
# own that CTest runs after the one that defines them, because the discovery passes on only
# one value of a property.
function(tovrik_sdl_gtests target)
    foreach(library IN LISTS sdl_libraries)
        set(list_name "${target}_${library}_tests")
        string(MAKE_C_IDENTIFIER "${list_name}" list_name)
        gtest_discover_tests(${target} TEST_PREFIX "${${library}_prefix}" TEST_LIST ${list_name}
                             ${tovrik_gtest_discovery} PROPERTIES LABELS ${library})
        set(environment "SDL_VIDEODRIVER=dummy;${${library}_environment}")
        set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_${library}_environment.cmake")
        file(WRITE ${script}
             "foreach(test IN LISTS ${list_name})\n"
             "    set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT \"${environment}\")\n"
             "endforeach()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
    endforeach()
endfunction()

# A plain test command that uses SDL, once on each SDL library: tovrik_sdl_test(NAME COMMAND ...
# [ENVIRONMENT ...] [LABELS ...] [PROPERTIES name value ...]).
function(tovrik_sdl_test name)
    cmake_parse_arguments(PARSE_ARGV 1 test "" "" "COMMAND;ENVIRONMENT;LABELS;PROPERTIES")
    foreach(library IN LISTS sdl_libraries)
        set(test_name "${${library}_prefix}${name}")
        add_test(NAME ${test_name} COMMAND ${test_COMMAND})
        set(environment ${test_ENVIRONMENT} ${${library}_environment})
        set(labels ${test_LABELS} ${library})
        set_tests_properties(${test_name} PROPERTIES ENVIRONMENT "${environment}"
                             LABELS "${labels}" ${test_PROPERTIES})
    endforeach()
endfunction()

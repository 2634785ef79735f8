# The artwork generator's program, `make_artwork`: its sources and the libraries it draws with.
# Included by tools/CMakeLists.txt, and by tools/host/ where a cross build of the game has it
# built for the build machine. TOVRIK_ROOT is the project root.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
# Palettes for the full-screen pictures that are only ever copied onto the screen.
pkg_check_modules(IMAGEQUANT REQUIRED IMPORTED_TARGET imagequant)

add_executable(make_artwork
    ${TOVRIK_ROOT}/tools/make_artwork.cpp
    ${TOVRIK_ROOT}/tools/canvas.cpp
    ${TOVRIK_ROOT}/tools/board_pictures.cpp
    ${TOVRIK_ROOT}/tools/screen_pictures.cpp
    ${TOVRIK_ROOT}/tools/help_pictures.cpp
    ${TOVRIK_ROOT}/tools/bmp_writer.cpp
    ${TOVRIK_ROOT}/tools/preview.cpp)
target_include_directories(make_artwork PRIVATE ${TOVRIK_ROOT})
target_link_libraries(make_artwork PRIVATE PkgConfig::CAIRO PkgConfig::PNG PkgConfig::IMAGEQUANT)

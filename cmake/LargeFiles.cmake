# 64-bit file offsets, and 64-bit times where the C library offers them, on a 32-bit build.
#
# On a 32-bit system glibc's off_t, ino_t and time_t are 32 bits unless the program asks for
# more, and a call that meets a larger value fails with EOVERFLOW ("Value too large for defined
# data type"): readdir on an ext4 directory, whose entries carry 64-bit offsets, returns
# nothing, so what a killed save left would never be found; stat on a file with a large inode
# number fails the same way. _FILE_OFFSET_BITS=64 makes the headers call the ...64 functions
# with 64-bit types; _TIME_BITS=64 (glibc 2.34 and later, which require the first with it) does
# the same for times. A 64-bit system has all of this already and gets nothing added. The
# definitions are added to the directory that includes this file and everything below it; the
# configure then fails where off_t is still not 64 bits, rather than build a game that loses
# track of its files.
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

function(tovrik_check_type_size type header size definitions result)
    cmake_push_check_state(RESET)
    list(TRANSFORM definitions PREPEND -D OUTPUT_VARIABLE CMAKE_REQUIRED_DEFINITIONS)
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles(
        "#include <${header}>\nstatic_assert(sizeof(${type}) == ${size}, \"\");\nint main() { return 0; }"
        ${result})
    cmake_pop_check_state()
endfunction()

set(tovrik_large_file_definitions "")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    tovrik_check_type_size(off_t sys/types.h 8 _FILE_OFFSET_BITS=64 TOVRIK_OFF_T_64_BY_REQUEST)
    if(TOVRIK_OFF_T_64_BY_REQUEST)
        list(APPEND tovrik_large_file_definitions _FILE_OFFSET_BITS=64)
        tovrik_check_type_size(time_t time.h 8 "_FILE_OFFSET_BITS=64;_TIME_BITS=64"
                               TOVRIK_TIME_T_64_BY_REQUEST)
        if(TOVRIK_TIME_T_64_BY_REQUEST)
            list(APPEND tovrik_large_file_definitions _TIME_BITS=64)
        endif()
    endif()
endif()
tovrik_check_type_size(off_t sys/types.h 8 "${tovrik_large_file_definitions}" TOVRIK_OFF_T_64)
if(NOT TOVRIK_OFF_T_64)
    message(FATAL_ERROR "off_t is not 64 bits on this system, even with _FILE_OFFSET_BITS=64: "
                        "the game could not find or replace its files on a large file system")
endif()
if(tovrik_large_file_definitions)
    string(JOIN " " shown ${tovrik_large_file_definitions})
    message(STATUS "64-bit file offsets on this 32-bit build: ${shown}")
    add_compile_definitions(${tovrik_large_file_definitions})
endif()

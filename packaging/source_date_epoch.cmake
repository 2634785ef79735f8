# The time that the package gives to every file in it, as SOURCE_DATE_EPOCH (seconds since
# 1970): the environment's SOURCE_DATE_EPOCH where it is set, else the date of the source tree's
# last commit, else, in a tree without git (an unpacked source archive), the date of the latest
# entry of the package's changelog, as Debian's own package builds take it.
#
# Included by cpack's project file (cpack_project.cmake.in); on its own,
#     cmake -DTOVRIK_SOURCE_DIR=DIR -P packaging/source_date_epoch.cmake
# prints the time for the sources in DIR.

function(tovrik_source_date_epoch source_dir out)
    if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
        set(${out} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
        return()
    endif()
    # The last commit of the source tree itself, not of a repository that merely holds it.
    find_program(TOVRIK_GIT git)
    if(TOVRIK_GIT)
        execute_process(COMMAND ${TOVRIK_GIT} rev-parse --show-toplevel
                        WORKING_DIRECTORY ${source_dir}
                        OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE status ERROR_QUIET)
        if(status EQUAL 0)
            get_filename_component(top "${top}" REALPATH)
            get_filename_component(source "${source_dir}" REALPATH)
        endif()
        if(status EQUAL 0 AND top STREQUAL source)
            execute_process(COMMAND ${TOVRIK_GIT} log -1 --format=%ct
                            WORKING_DIRECTORY ${source_dir}
                            OUTPUT_VARIABLE time OUTPUT_STRIP_TRAILING_WHITESPACE
                            RESULT_VARIABLE status ERROR_QUIET)
            if(status EQUAL 0 AND time MATCHES "^[0-9]+$")
                set(${out} ${time} PARENT_SCOPE)
                return()
            endif()
        endif()
    endif()
    # " -- Name <address>  Wed, 16 Dec 2026 12:00:00 +0000"
    file(STRINGS ${source_dir}/packaging/changelog.in trailers REGEX "^ -- ")
    list(GET trailers 0 trailer)
    if(NOT trailer MATCHES "  ([A-Z][a-z][a-z], .*)$")
        message(FATAL_ERROR "no date in the changelog's line: ${trailer}")
    endif()
    execute_process(COMMAND date -u -d "${CMAKE_MATCH_1}" +%s
                    OUTPUT_VARIABLE time OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT time MATCHES "^[0-9]+$")
        message(FATAL_ERROR "couldn't read the changelog's date: ${CMAKE_MATCH_1}")
    endif()
    set(${out} ${time} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    tovrik_source_date_epoch("${TOVRIK_SOURCE_DIR}" time)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${time}")
endif()

# The version rises with every build: the project's version and a build number. A release sets the build
# number (-DVANTREL_BUILD_NUMBER=N, for example its pipeline's run counter); otherwise it is the number of
# commits in the source's history, read when CMake configures. Sets VANTREL_BUILD (the number in use) and
# VANTREL_PACKAGE_VERSION (the Debian version: the project's version, the build number as its revision).
if(VANTREL_BUILD_NUMBER STREQUAL "")
    find_package(Git QUIET)
    set(_vantrel_count "")
    if(GIT_FOUND)
        execute_process(COMMAND "${GIT_EXECUTABLE}" rev-list --count HEAD
                        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE _vantrel_count
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _vantrel_git_status)
        execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --is-shallow-repository
                        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE _vantrel_shallow
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(NOT _vantrel_git_status EQUAL 0)
            set(_vantrel_count "")
        elseif(_vantrel_shallow STREQUAL "true")
            message(WARNING "A shallow clone counts only the commits it fetched: set VANTREL_BUILD_NUMBER for a "
                            "package that must upgrade an earlier one.")
        endif()
    endif()
    if(_vantrel_count STREQUAL "")
        message(WARNING "No git history to count: the build number is 0; set VANTREL_BUILD_NUMBER.")
        set(_vantrel_count 0)
    endif()
    set(VANTREL_BUILD "${_vantrel_count}")
else()
    set(VANTREL_BUILD "${VANTREL_BUILD_NUMBER}")
endif()
# It goes into a C string and is the Debian revision, where a leading zero would not order as a number.
if(NOT VANTREL_BUILD MATCHES "^(0|[1-9][0-9]*)$")
    message(FATAL_ERROR "VANTREL_BUILD_NUMBER must be a whole number without leading zeros, not '${VANTREL_BUILD}'")
endif()
set(VANTREL_PACKAGE_VERSION "${PROJECT_VERSION}-${VANTREL_BUILD}")
message(STATUS "Version ${VANTREL_PACKAGE_VERSION}")

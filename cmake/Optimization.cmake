# Most of the daemon's resident memory is code that sits idle: the control plane (sync, IPC, storage) runs
# now and then and is built for size, while the few sources on the packet and evaluation paths keep the
# build type's level. Optimised builds also drop the functions and data nothing references; debug builds
# keep them, because sectioned objects make the large sanitizer test programs link several times slower.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    set(VANTREL_OPTIMIZED TRUE)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" _vantrel_build_type)
    string(REGEX MATCH "-O[0-9]" VANTREL_SPEED_LEVEL "${CMAKE_CXX_FLAGS_${_vantrel_build_type}}")
    add_compile_options(-ffunction-sections -fdata-sections)
    add_link_options(-Wl,--gc-sections)
else()
    set(VANTREL_OPTIMIZED FALSE)
endif()

# Builds the targets for size; call after `vantrel_warnings`, so that their options match the second
# precompiled header's.
function(vantrel_optimize_for_size)
    if(VANTREL_OPTIMIZED)
        foreach(target IN LISTS ARGN)
            target_compile_options(${target} PRIVATE -Os)
        endforeach()
    endif()
endfunction()

# Keeps the build type's level for hot sources of a target built for size. Their options differ from the
# target's, so they parse their own includes instead of its precompiled header.
function(vantrel_optimize_for_speed)
    if(VANTREL_OPTIMIZED AND VANTREL_SPEED_LEVEL)
        set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
            PROPERTIES COMPILE_OPTIONS ${VANTREL_SPEED_LEVEL} SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()

# One precompiled header of the Qt Core, QCoro and standard headers most sources include, built once and
# reused by the GCC targets that link Qt6::Core and QCoro6::Core: parsing those headers dominates the build.
# GCC rejects the header in a compilation with other code-generation options, another -Wpedantic setting
# (it changes predefined macros) or another definition of a macro the header uses; so it is built with the
# project's options and warnings, and only targets with exactly those options reuse it. The targets' extra
# Qt module macros (QT_NETWORK_LIB, ...) do not appear in these headers.
option(VANTREL_PCH "Reuse a precompiled header of the Qt Core and QCoro headers (GCC only)" ON)

set(_vantrel_pch_headers
    <algorithm> <chrono> <functional> <memory> <optional> <utility> <variant> <vector>
    <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject>
    <QJsonValue> <QList> <QMap> <QObject> <QPointer> <QString> <QStringList> <QTimer> <QUrl>
    <qcorotask.h>)

# Whether `target` links `dependency`, directly or through the libraries it links.
function(_vantrel_links target dependency out)
    set(pending ${target})
    set(seen)
    while(pending)
        list(POP_FRONT pending current)
        if(current STREQUAL dependency)
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
        if(NOT TARGET ${current} OR current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        get_target_property(type ${current} TYPE)
        set(properties INTERFACE_LINK_LIBRARIES)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            list(APPEND properties LINK_LIBRARIES)
        endif()
        foreach(property IN LISTS properties)
            get_target_property(libraries ${current} ${property})
            if(libraries)
                foreach(library IN LISTS libraries)
                    # Strip $<LINK_ONLY:...> around private dependencies of static libraries.
                    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" library "${library}")
                    if(TARGET ${library})
                        get_target_property(aliased ${library} ALIASED_TARGET)
                        if(aliased)
                            set(library ${aliased})
                        endif()
                    endif()
                    list(APPEND pending ${library})
                endforeach()
            endif()
        endforeach()
    endwhile()
    set(${out} FALSE PARENT_SCOPE)
endfunction()

function(_vantrel_pch_targets directory out)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        _vantrel_pch_targets(${subdirectory} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Builds the shared header as target `name` with the project's options and warnings plus `ARGN`, and sets
# `options_out` to the options a target must have to reuse it.
function(_vantrel_pch name options_out)
    file(WRITE ${PROJECT_BINARY_DIR}/vantrel_pch.cpp "// Compiled only for the precompiled header.\n")
    add_library(${name} OBJECT EXCLUDE_FROM_ALL ${PROJECT_BINARY_DIR}/vantrel_pch.cpp)
    target_link_libraries(${name} PRIVATE Qt6::Core QCoro6::Core)
    target_precompile_headers(${name} PRIVATE ${_vantrel_pch_headers})
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    # -Wpedantic changes predefined macros (__cpp_runtime_arrays), so the warnings are part of the options.
    vantrel_warnings(${name})
    if(ARGN)
        target_compile_options(${name} PRIVATE ${ARGN})
    endif()
    get_target_property(options ${name} COMPILE_OPTIONS)
    # Some targets get -pthread from their libraries (GTest, libsecret) and it defines _REENTRANT, which
    # the header's glibc parts test: every user compiles with it, as the header does.
    target_compile_options(${name} PRIVATE -pthread)
    set(${options_out} "${options}" PARENT_SCOPE)
endfunction()

# Gives the shared header to every eligible target under the top directory; call after all targets exist.
# Targets built for size reuse a second header built as they are. `EXCLUDE` names targets that must keep
# parsing their own includes.
function(vantrel_precompile_headers)
    cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
    if(NOT VANTREL_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    get_target_property(core_target Qt6::Core ALIASED_TARGET)
    if(NOT core_target)
        set(core_target Qt6::Core)
    endif()
    get_target_property(qcoro_target QCoro6::Core ALIASED_TARGET)
    if(NOT qcoro_target)
        set(qcoro_target QCoro6::Core)
    endif()

    _vantrel_pch(vantrel_pch pch_options)
    set(size_pch_options)
    if(VANTREL_OPTIMIZED)
        _vantrel_pch(vantrel_pch_size size_pch_options -Os)
    endif()

    _vantrel_pch_targets(${PROJECT_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(target IN_LIST ARG_EXCLUDE OR target MATCHES "^vantrel_pch"
           OR NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
            continue()
        endif()
        _vantrel_links(${target} ${core_target} has_core)
        _vantrel_links(${target} ${qcoro_target} has_qcoro)
        if(NOT has_core OR NOT has_qcoro)
            continue()
        endif()
        get_target_property(options ${target} COMPILE_OPTIONS)
        if(options STREQUAL pch_options)
            set(pch vantrel_pch)
        elseif(size_pch_options AND options STREQUAL size_pch_options)
            set(pch vantrel_pch_size)
        else()
            continue()
        endif()
        target_precompile_headers(${target} REUSE_FROM ${pch})
        # A rejected header would silently cost the whole parse again in every source: fail instead.
        target_compile_options(${target} PRIVATE -pthread -Werror=invalid-pch)
    endforeach()
endfunction()

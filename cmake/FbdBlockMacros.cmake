# SPDX-License-Identifier: BSD-3-Clause
# fbd_add_block_plugin(<name> SOURCES <file>... [TRANSLATIONS <file.ts>...] [SKIP_INSTALL])
#
# Builds a block plug-in the way a host's loader expects it: a MODULE
# library linked to the host library, exporting nothing but Qt's two
# entry points, finding the host library beside it (../lib), built into
# the plug-ins folder of the build's host tree and installed into the
# installed one (SKIP_INSTALL: built only, for plug-ins such as test
# fixtures that the build alone uses). Each .ts file is compiled with lrelease into the
# translations folder beside the plug-ins and installed with it.
#
# Used by this project itself and shipped in its CMake package. Expects
# the caller to have found Qt (Core, Gui; LinguistTools for TRANSLATIONS)
# and, outside this project, the package (find_package(Fbd)).

set(_FBD_BLOCK_MACROS_DIR "${CMAKE_CURRENT_LIST_DIR}")

function(fbd_add_block_plugin name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "SKIP_INSTALL" "" "SOURCES;TRANSLATIONS")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "fbd_add_block_plugin(${name}): unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT arg_SOURCES)
        message(FATAL_ERROR "fbd_add_block_plugin(${name}): SOURCES is empty; list the plug-in's sources")
    endif()
    set(qm_files)
    if(arg_TRANSLATIONS)
        foreach(ts IN LISTS arg_TRANSLATIONS)
            get_filename_component(ts_path "${ts}" ABSOLUTE)
            if(NOT EXISTS "${ts_path}")
                message(FATAL_ERROR "fbd_add_block_plugin(${name}): TRANSLATIONS file ${ts} does not exist")
            endif()
        endforeach()
        if(NOT COMMAND qt_add_translation)
            find_package(Qt${FBD_QT_MAJOR} REQUIRED COMPONENTS LinguistTools)
        endif()
        set_source_files_properties(${arg_TRANSLATIONS} PROPERTIES OUTPUT_LOCATION "${FBD_BUILD_TREE}/translations")
        qt_add_translation(qm_files ${arg_TRANSLATIONS})
    endif()

    add_library(${name} MODULE ${arg_SOURCES} ${qm_files})
    target_link_libraries(${name} PRIVATE ${FBD_BLOCK_TARGET} Qt::Core Qt::Gui)
    target_link_options(${name} PRIVATE "LINKER:--version-script=${_FBD_BLOCK_MACROS_DIR}/fbd_block_plugin.map")
    set_target_properties(${name} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY "${FBD_BUILD_TREE}/plugins"
        LINK_DEPENDS "${_FBD_BLOCK_MACROS_DIR}/fbd_block_plugin.map"
        AUTOMOC ON
        AUTORCC ON)

    get_target_property(imported ${FBD_BLOCK_TARGET} IMPORTED)
    if(imported)
        # Against an installed host library: the build tree finds it where
        # it is, the installed plug-in beside itself.
        set_target_properties(${name} PROPERTIES INSTALL_RPATH "${FBD_INSTALL_RPATH}")
    else()
        fbd_use_relative_rpath(${name})
    endif()

    if(arg_SKIP_INSTALL)
        return()
    endif()
    install(TARGETS ${name} LIBRARY DESTINATION ${FBD_INSTALL_PLUGINDIR} COMPONENT plugin)
    if(qm_files)
        install(FILES ${qm_files} DESTINATION ${FBD_INSTALL_TRANSLATIONSDIR} COMPONENT plugin)
    endif()
endfunction()

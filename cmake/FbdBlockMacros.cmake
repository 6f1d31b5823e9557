# SPDX-License-Identifier: BSD-3-Clause
# fbd_add_block_plugin(<name> SOURCES <file>...
#                      [TRANSLATIONS <file.ts>...]
#                      [ICON <file.png> [ICON_PATH <:/prefix/name.png>]]
#                      [COMPONENT <component>] [SKIP_INSTALL])
#
# Builds a block plug-in the way a host's loader expects it: a MODULE
# library linked to the host library, exporting nothing but Qt's two entry
# points, finding the host library beside it (../lib), hardened as a
# distribution ships it (stack protector, _FORTIFY_SOURCE in optimised
# builds, full RELRO, immediate binding, no executable stack) and linked
# with -z defs, so that an undefined symbol fails the link instead of the
# load. It is built into the plug-ins folder of the build's host tree and
# installed into the installed one, in COMPONENT (default: plugin);
# SKIP_INSTALL builds it only, for plug-ins such as test fixtures.
#
# Each .ts file is compiled with lrelease into the translations folder
# beside the plug-ins and installed with it; <name>_lupdate refreshes the
# .ts files from the sources. ICON embeds the picture at :/<name>/<file name>
# (or ICON_PATH): resource paths are shared by every library a host loads,
# so each library's must be its own.
#
# fbd_add_block_runtime(<name> SOURCES <file>... [COMPONENT <component>]
#                       [SKIP_INSTALL])
# builds what a library's block types compute when a diagram runs: a
# MODULE library of plain C or C++ (no Qt) implementing fbd_runtime.h,
# exporting fbd_runtime_types() only, hardened and linked with -z defs as a
# plug-in is, into the runtime folder of the build's host tree and
# installed into the installed one (default COMPONENT: plugin).
#
# fbd_add_block_check(<target> [TYPE <type>]) runs fbd-inspect's contract
# checker on the library as a CTest test, <target>_check.
#
# Used by this project itself and shipped in its CMake package. Expects
# the caller to have found Qt (Core, Gui; LinguistTools for TRANSLATIONS)
# and, outside this project, the package (find_package(Fbd)). Works with
# Qt's versionless names switched off.

set(_fbd_block_macros_dir "${CMAKE_CURRENT_LIST_DIR}")

function(_fbd_add_translations name sources ts_files out_qm)
    foreach(ts IN LISTS ts_files)
        get_filename_component(ts_path "${ts}" ABSOLUTE)
        get_filename_component(ts_name "${ts}" NAME_WE)
        get_property(owner GLOBAL PROPERTY _fbd_translation_${ts_name})
        if(owner)
            message(FATAL_ERROR "fbd_add_block_plugin(${name}): the translation ${ts_name}.qm is already made "
                "by ${owner}; every library's .ts files need names of their own, as <library>_<language>.ts")
        endif()
        set_property(GLOBAL PROPERTY _fbd_translation_${ts_name} ${name})
        if(NOT EXISTS "${ts_path}")
            get_target_property(lupdate Qt${FBD_QT_MAJOR}::lupdate IMPORTED_LOCATION)
            string(REPLACE ";" " " source_list "${sources}")
            message(FATAL_ERROR "fbd_add_block_plugin(${name}): TRANSLATIONS file ${ts} does not exist; "
                "make it with: cd ${CMAKE_CURRENT_SOURCE_DIR} && ${lupdate} -source-language zh_CN ${source_list} -ts ${ts}")
        endif()
    endforeach()
    set_source_files_properties(${ts_files} PROPERTIES OUTPUT_LOCATION "${FBD_BUILD_TREE}/translations")
    set(qm_files)
    if(FBD_QT_MAJOR EQUAL 5)
        qt5_add_translation(qm_files ${ts_files})
        get_target_property(lupdate Qt5::lupdate IMPORTED_LOCATION)
        add_custom_target(${name}_lupdate
            COMMAND ${lupdate} -no-obsolete -locations none ${sources} -ts ${ts_files}
            WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
            VERBATIM)
    else()
        # Qt 6's own commands: <name>_lupdate and <name>_lrelease targets.
        qt6_add_lupdate(${name} TS_FILES ${ts_files} SOURCES ${sources} OPTIONS -no-obsolete -locations none)
        qt6_add_lrelease(${name} TS_FILES ${ts_files} QM_FILES_OUTPUT_VARIABLE qm_files)
    endif()
    set(${out_qm} ${qm_files} PARENT_SCOPE)
endfunction()

# As a distribution ships a library: stack protector, _FORTIFY_SOURCE in
# optimised builds, full RELRO, immediate binding, no executable stack,
# -z defs, and only what the export map names exported.
function(_fbd_harden_module name map)
    target_compile_options(${name} PRIVATE -fstack-protector-strong
        $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
    target_link_options(${name} PRIVATE
        "LINKER:--version-script=${_fbd_block_macros_dir}/${map}"
        LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack LINKER:-z,defs)
    set_target_properties(${name} PROPERTIES LINK_DEPENDS "${_fbd_block_macros_dir}/${map}")
endfunction()

function(fbd_add_block_plugin name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "SKIP_INSTALL" "ICON;ICON_PATH;COMPONENT" "SOURCES;TRANSLATIONS")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "fbd_add_block_plugin(${name}): unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT arg_SOURCES)
        message(FATAL_ERROR "fbd_add_block_plugin(${name}): SOURCES is empty; list the plug-in's sources")
    endif()
    if(arg_ICON_PATH AND NOT arg_ICON)
        message(FATAL_ERROR "fbd_add_block_plugin(${name}): ICON_PATH needs ICON, the picture it names")
    endif()
    if(NOT arg_COMPONENT)
        set(arg_COMPONENT plugin)
    endif()
    if(NOT COMMAND qt${FBD_QT_MAJOR}_add_translation AND NOT COMMAND qt${FBD_QT_MAJOR}_add_lrelease AND arg_TRANSLATIONS)
        find_package(Qt${FBD_QT_MAJOR} REQUIRED COMPONENTS LinguistTools)
    endif()

    add_library(${name} MODULE ${arg_SOURCES})
    if(arg_ICON)
        get_filename_component(icon_path "${arg_ICON}" ABSOLUTE)
        if(NOT EXISTS "${icon_path}")
            message(FATAL_ERROR "fbd_add_block_plugin(${name}): ICON file ${arg_ICON} does not exist")
        endif()
        get_filename_component(icon_name "${arg_ICON}" NAME)
        # Resource paths are one space for every library a host loads: the
        # default names the target, so two libraries never share one.
        if(NOT arg_ICON_PATH)
            set(arg_ICON_PATH ":/${name}/${icon_name}")
        endif()
        if(NOT arg_ICON_PATH MATCHES "^:/(.+)/([^/]+)$")
            message(FATAL_ERROR "fbd_add_block_plugin(${name}): ICON_PATH ${arg_ICON_PATH} is not of the form :/prefix/name.png")
        endif()
        set(qrc "${CMAKE_CURRENT_BINARY_DIR}/${name}_icon.qrc")
        file(WRITE "${qrc}" "<RCC><qresource prefix=\"/${CMAKE_MATCH_1}\"><file alias=\"${CMAKE_MATCH_2}\">${icon_path}</file></qresource></RCC>\n")
        target_sources(${name} PRIVATE "${qrc}")
    endif()
    if(arg_TRANSLATIONS)
        _fbd_add_translations(${name} "${arg_SOURCES}" "${arg_TRANSLATIONS}" qm_files)
        if(FBD_QT_MAJOR EQUAL 5)
            target_sources(${name} PRIVATE ${qm_files})
        endif()
    endif()

    target_link_libraries(${name} PRIVATE ${FBD_BLOCK_TARGET} Qt${FBD_QT_MAJOR}::Core Qt${FBD_QT_MAJOR}::Gui)
    _fbd_harden_module(${name} fbd_block_plugin.map)
    set_target_properties(${name} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY "${FBD_BUILD_TREE}/plugins"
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
    install(TARGETS ${name} LIBRARY DESTINATION ${FBD_INSTALL_PLUGINDIR} COMPONENT ${arg_COMPONENT})
    if(qm_files)
        install(FILES ${qm_files} DESTINATION ${FBD_INSTALL_TRANSLATIONSDIR} COMPONENT ${arg_COMPONENT})
    endif()
endfunction()

function(fbd_add_block_runtime name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "SKIP_INSTALL" "COMPONENT" "SOURCES")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "fbd_add_block_runtime(${name}): unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT arg_SOURCES)
        message(FATAL_ERROR "fbd_add_block_runtime(${name}): SOURCES is empty; list the runtime's sources")
    endif()
    if(NOT arg_COMPONENT)
        set(arg_COMPONENT plugin)
    endif()
    add_library(${name} MODULE ${arg_SOURCES})
    # The header only: a runtime library needs neither Qt nor the host library.
    target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:${FBD_BLOCK_TARGET},INTERFACE_INCLUDE_DIRECTORIES>)
    _fbd_harden_module(${name} fbd_block_runtime.map)
    target_compile_options(${name} PRIVATE -fvisibility=hidden)
    # A library that calls nothing of the C library would need nothing at
    # all, which distributions refuse (lintian: shared-library-lacks-
    # prerequisites): it names the C library whatever the compiler's
    # --as-needed.
    target_link_options(${name} PRIVATE "LINKER:--push-state,--no-as-needed,-lc,--pop-state")
    set_target_properties(${name} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY "${FBD_BUILD_TREE}/runtime"
        AUTOMOC OFF)
    if(arg_SKIP_INSTALL)
        return()
    endif()
    install(TARGETS ${name} LIBRARY DESTINATION ${FBD_INSTALL_RUNTIMEDIR} COMPONENT ${arg_COMPONENT})
endfunction()

function(fbd_add_block_check target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "TYPE" "")
    if(NOT FBD_INSPECT_EXECUTABLE)
        message(FATAL_ERROR "fbd_add_block_check(${target}): the checker ${FBD_INSPECT_NAME} is not installed "
            "beside this kit (Debian: apt-get install ${FBD_INSPECT_NAME}; a host tree: install it whole); or "
            "call fbd_add_block_check() only if(FBD_INSPECT_EXECUTABLE)")
    endif()
    # Whatever the caller wrote: without enable_testing() ctest finds no
    # test and says nothing is wrong.
    enable_testing()
    if(NOT CMAKE_CURRENT_SOURCE_DIR STREQUAL CMAKE_SOURCE_DIR)
        message(STATUS "fbd_add_block_check(${target}): ctest finds ${target}_check from the top of the build "
            "only when the top-level CMakeLists.txt calls enable_testing() too")
    endif()
    add_test(NAME ${target}_check
        COMMAND ${FBD_INSPECT_EXECUTABLE} --plugins $<TARGET_FILE_DIR:${target}> check ${arg_TYPE})
endfunction()

# SPDX-License-Identifier: BSD-3-Clause
# Debian packages with cpack -G DEB, from a build with
# FBD_INSTALL_LAYOUT=system (the "deb" preset): one package per component.
# Dependencies among them come from the components, the rest from
# dpkg-shlibdeps on the binaries themselves.
if(NOT FBD_INSTALL_LAYOUT STREQUAL "system")
    return()
endif()

# Qt 5 keeps the plain names; Qt 6 carries its major, as its host tree does.
string(REPLACE "fbd" "" _fbd_suffix ${FBD_TREE})
# Named after the library's soname, as Debian names library packages.
if(_fbd_suffix)
    set(_fbd_library_package libfbd-block${_fbd_suffix}-${PROJECT_VERSION_MAJOR})
else()
    set(_fbd_library_package libfbd-block${PROJECT_VERSION_MAJOR})
endif()
set(_fbd_packages
    library ${_fbd_library_package}
    development libfbd-block${_fbd_suffix}-dev
    plugin fbd${_fbd_suffix}-divf-plugin
    inspect fbd${_fbd_suffix}-inspect
    editor fbd${_fbd_suffix}-editor)

# Each package carries the copyright file and a changelog, as Debian asks.
find_program(FBD_GZIP gzip REQUIRED)
while(_fbd_packages)
    list(POP_FRONT _fbd_packages component package)
    string(TOUPPER ${component} COMPONENT)
    set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
    set(PACKAGE ${package})
    # A native package: changelog.gz, not changelog.Debian.gz.
    set(changelog ${CMAKE_BINARY_DIR}/packaging/${package}/changelog)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${changelog} @ONLY)
    execute_process(COMMAND ${FBD_GZIP} -9nf ${changelog} COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog}.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endwhile()

# The man pages carry the project's version and the programs' own names.
string(TOUPPER ${FBD_INSPECT_NAME} FBD_INSPECT_NAME_UPPER)
string(TOUPPER ${FBD_EDITOR_NAME} FBD_EDITOR_NAME_UPPER)
set(FBD_PLUGINS_DIR_SHOWN ${CMAKE_INSTALL_PREFIX}/${FBD_INSTALL_PLUGINDIR})
set(FBD_TRANSLATIONS_DIR_SHOWN ${CMAKE_INSTALL_PREFIX}/${FBD_INSTALL_TRANSLATIONSDIR})
foreach(_fbd_program inspect editor)
    string(TOUPPER ${_fbd_program} _fbd_upper)
    set(_fbd_manpage ${CMAKE_BINARY_DIR}/packaging/${FBD_${_fbd_upper}_NAME}.1)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/fbd-${_fbd_program}.1.in ${_fbd_manpage} @ONLY)
    execute_process(COMMAND ${FBD_GZIP} -9nf ${_fbd_manpage} COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${_fbd_manpage}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${_fbd_program})
endforeach()

set(CPACK_PACKAGE_NAME divf${_fbd_suffix})
set(CPACK_PACKAGE_VENDOR "The divf developers")
set(CPACK_PACKAGE_CONTACT "The divf developers <divf@example.org>")
# CPack puts a summary other than its own default in front of every
# component's description; each package has its own summary line (set
# below), so the default stays, unused.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://example.org/divf")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds our own library in the library package's staging
# folder; the dependency on it comes from the components below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/_CPack_Packages/Linux/DEB/${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-Linux/library/usr/${FBD_INSTALL_LIBDIR})

set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# The shlibs file of the library package, written here: CPack's own would
# be made for every package and warns about the plug-in, which as a Qt
# plug-in has no soname.
file(WRITE ${CMAKE_BINARY_DIR}/packaging/shlibs
    "lib${FBD_BLOCK_LIBRARY_NAME} ${PROJECT_VERSION_MAJOR} ${_fbd_library_package} (>= ${PROJECT_VERSION})\n")
file(WRITE ${CMAKE_BINARY_DIR}/packaging/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/triggers ${CMAKE_BINARY_DIR}/packaging/shlibs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# Building a block needs the kit's Qt with its Linguist tools, and
# pkg-config for builds without CMake.
# (The SVG module is the host tools' own.)
string(REGEX REPLACE " [^ ]*svg[^ ]*" "" _fbd_qt_depends "${_fbd_qt${FBD_QT_MAJOR}_packages}")
string(REPLACE " " ", " _fbd_qt_depends "${_fbd_qt_depends}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${_fbd_qt_depends}, pkg-config")
# The checker fbd_add_block_check() runs.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_RECOMMENDS "${FBD_INSPECT_NAME}")

set(CPACK_COMPONENTS_ALL library development plugin inspect editor)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "FBD host block library (Qt ${FBD_QT_MAJOR})
The host block layer CBlock, CPort and EPortDataType on which FBD block
plug-ins are built.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "FBD host block library, development files (Qt ${FBD_QT_MAJOR})
Headers, the CMake package ${FBD_PACKAGE_NAME} with fbd_add_block_plugin() and the
pkg-config file, for building FBD block plug-ins.")
set(CPACK_COMPONENT_PLUGIN_DESCRIPTION "division block plug-in for FBD editors (Qt ${FBD_QT_MAJOR})
The block divf, with 2 to 32 inputs and one output, and its English
translation, for the editor's plug-ins folder.")
set(CPACK_COMPONENT_INSPECT_DESCRIPTION "shows FBD block plug-ins as the editor sees them (Qt ${FBD_QT_MAJOR})
Lists the block types of a plug-ins folder, places a block, writes its
properties and describes or draws it.")
set(CPACK_COMPONENT_EDITOR_DESCRIPTION "reference FBD editor window for block libraries (Qt ${FBD_QT_MAJOR})
Shows the block types of a plug-ins folder as an FBD editor's users meet
them: palette, canvas, property panel and messages, with PLCopen TC6 XML
diagram files.")
# The blocks' titles are Chinese; a font with those glyphs draws them.
set(CPACK_DEBIAN_INSPECT_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, fbd${_fbd_suffix}-divf-plugin")
set(CPACK_DEBIAN_EDITOR_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, fbd${_fbd_suffix}-divf-plugin")
set(CPACK_COMPONENT_EDITOR_DEPENDS library)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
set(CPACK_COMPONENT_PLUGIN_DEPENDS library)
set(CPACK_COMPONENT_INSPECT_DEPENDS library)

include(CPack)

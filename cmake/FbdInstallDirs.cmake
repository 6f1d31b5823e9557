# SPDX-License-Identifier: BSD-3-Clause
# Where everything goes, in the build tree and when installed.
#
# FBD_INSTALL_LAYOUT=tree (the default) lays out one relocatable host tree,
# <prefix>/fbd/{bin,lib,plugins,runtime,translations,include}, the way an editor
# ships it. FBD_INSTALL_LAYOUT=system follows the Debian file system layout
# for distribution packages (see the README). The build tree is always laid
# out as a host tree, so that a host run from the build finds its plug-ins
# exactly as an installed one does.
set(FBD_INSTALL_LAYOUT tree CACHE STRING "Install layout: tree (relocatable fbd/ tree) or system (FHS)")
set_property(CACHE FBD_INSTALL_LAYOUT PROPERTY STRINGS tree system)

set(FBD_BUILD_TREE ${CMAKE_BINARY_DIR}/${FBD_TREE})

# Upper-case for the package name, as CMake packages are spelled.
string(REPLACE "fbd" "Fbd" FBD_PACKAGE_NAME ${FBD_TREE})

if(FBD_INSTALL_LAYOUT STREQUAL "tree")
    set(FBD_INSTALL_BINDIR ${FBD_TREE}/bin)
    set(FBD_INSTALL_LIBDIR ${FBD_TREE}/lib)
    set(FBD_INSTALL_PLUGINDIR ${FBD_TREE}/plugins)
    set(FBD_INSTALL_RUNTIMEDIR ${FBD_TREE}/runtime)
    set(FBD_INSTALL_TRANSLATIONSDIR ${FBD_TREE}/translations)
    set(FBD_INSTALL_INCLUDEDIR ${FBD_TREE}/include)
    # Shipped binaries find fbd_block beside them, wherever the tree is moved.
    set(FBD_INSTALL_RPATH "$ORIGIN/../lib")
elseif(FBD_INSTALL_LAYOUT STREQUAL "system")
    include(GNUInstallDirs)
    set(FBD_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
    set(FBD_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
    set(FBD_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/${FBD_TREE}/plugins)
    set(FBD_INSTALL_RUNTIMEDIR ${CMAKE_INSTALL_LIBDIR}/${FBD_TREE}/runtime)
    set(FBD_INSTALL_TRANSLATIONSDIR ${CMAKE_INSTALL_DATADIR}/${FBD_TREE}/translations)
    set(FBD_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/${FBD_BLOCK_LIBRARY_NAME})
    # fbd_block is in the system's library folder.
    set(FBD_INSTALL_RPATH "")
else()
    message(FATAL_ERROR "FBD_INSTALL_LAYOUT is \"${FBD_INSTALL_LAYOUT}\"; it takes tree or system")
endif()
# In /usr/bin both majors' programs stand side by side, so there the Qt 6
# one carries the major; in a host tree it is plain fbd-inspect.
set(FBD_INSPECT_NAME fbd-inspect)
set(FBD_EDITOR_NAME fbd-editor)
if(FBD_INSTALL_LAYOUT STREQUAL "system" AND NOT FBD_TREE STREQUAL "fbd")
    set(FBD_INSPECT_NAME ${FBD_TREE}-inspect)
    set(FBD_EDITOR_NAME ${FBD_TREE}-editor)
endif()
set(FBD_INSTALL_CMAKEDIR ${FBD_INSTALL_LIBDIR}/cmake/${FBD_PACKAGE_NAME})
set(FBD_INSTALL_PKGCONFIGDIR ${FBD_INSTALL_LIBDIR}/pkgconfig)

# The program finds plug-ins and translations relative to itself.
file(RELATIVE_PATH FBD_PLUGINS_FROM_BIN /${FBD_INSTALL_BINDIR} /${FBD_INSTALL_PLUGINDIR})
file(RELATIVE_PATH FBD_RUNTIME_FROM_BIN /${FBD_INSTALL_BINDIR} /${FBD_INSTALL_RUNTIMEDIR})
file(RELATIVE_PATH FBD_TRANSLATIONS_FROM_BIN /${FBD_INSTALL_BINDIR} /${FBD_INSTALL_TRANSLATIONSDIR})

# In the build tree fbd_block lies in ../lib beside every binary; installed,
# the layout decides.
function(fbd_use_relative_rpath target)
    if(FBD_INSTALL_LAYOUT STREQUAL "tree")
        set_target_properties(${target} PROPERTIES
            BUILD_WITH_INSTALL_RPATH ON
            INSTALL_RPATH "${FBD_INSTALL_RPATH}")
    else()
        set_target_properties(${target} PROPERTIES
            BUILD_RPATH_USE_ORIGIN ON
            INSTALL_RPATH "")
    endif()
endfunction()

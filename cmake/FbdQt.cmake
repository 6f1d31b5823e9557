# SPDX-License-Identifier: BSD-3-Clause
# Chooses the Qt major the whole tree builds against. Everything below uses
# the versionless Qt:: targets; the few names that carry the major are set
# here once.
set(FBD_QT_MAJOR 5 CACHE STRING "Qt major version to build against: 5 or 6")
set_property(CACHE FBD_QT_MAJOR PROPERTY STRINGS 5 6)

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/qt-packages.txt _fbd_qt_lines REGEX "^[0-9]+ ")
foreach(_fbd_line IN LISTS _fbd_qt_lines)
    string(REGEX MATCH "^([0-9]+) (.*)$" _fbd_match "${_fbd_line}")
    set(_fbd_qt${CMAKE_MATCH_1}_packages "${CMAKE_MATCH_2}")
endforeach()

# Qt 5 keeps the names the editor's current releases use. A Qt 6 build
# carries the major in its host tree and host library, so both can be
# installed into one prefix and no Qt 6 plug-in can resolve the Qt 5
# library, or the other way round.
if(FBD_QT_MAJOR STREQUAL "5")
    set(FBD_QT_MINIMUM 5.15)
    set(FBD_TREE fbd)
    set(FBD_BLOCK_LIBRARY_NAME fbd_block)
elseif(FBD_QT_MAJOR STREQUAL "6")
    set(FBD_QT_MINIMUM 6.4)
    set(FBD_TREE fbd6)
    set(FBD_BLOCK_LIBRARY_NAME fbd_block6)
else()
    message(FATAL_ERROR "FBD_QT_MAJOR is \"${FBD_QT_MAJOR}\"; it takes 5 or 6 "
        "(Debian packages: ${_fbd_qt5_packages} for 5, ${_fbd_qt6_packages} for 6)")
endif()

find_package(Qt${FBD_QT_MAJOR} ${FBD_QT_MINIMUM} QUIET COMPONENTS Core Gui Svg Test LinguistTools)
if(NOT Qt${FBD_QT_MAJOR}_FOUND)
    # Forget the failed search, so the next configure looks again once the
    # packages are there.
    unset(Qt${FBD_QT_MAJOR}_DIR CACHE)
    message(FATAL_ERROR "Qt ${FBD_QT_MINIMUM} or later (Core, Gui, Svg, Test, LinguistTools) was not found "
        "for FBD_QT_MAJOR=${FBD_QT_MAJOR}; on Debian 12 install: ${_fbd_qt${FBD_QT_MAJOR}_packages}")
endif()

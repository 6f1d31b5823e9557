# SPDX-License-Identifier: BSD-3-Clause
# Shared by every qmake project file of the tree: the same flags as the
# CMake build, and the names that carry the Qt major.
CONFIG += c++17 hide_symbols
# The version is the CMake project's, read from its project() line: one
# place for both builds.
DIVF_CMAKE_LINES = $$cat($$PWD/CMakeLists.txt, lines)
DIVF_PROJECT_LINE = $$find(DIVF_CMAKE_LINES, "^project.divf VERSION ")
DIVF_VERSION = $$section(DIVF_PROJECT_LINE, " ", 2, 2)
isEmpty(DIVF_VERSION): error("divf.pri: no version found in the project() line of CMakeLists.txt")
DEFINES += QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING \
           QT_DISABLE_DEPRECATED_BEFORE=0x050F00
# Hardened as the CMake build: stack protector, fortified calls, full RELRO.
QMAKE_CXXFLAGS += -fstack-protector-strong -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2
QMAKE_LFLAGS += -Wl,-z,relro,-z,now,-z,noexecstack

# Qt 5 keeps the editor's names; Qt 6 carries the major (see README).
equals(QT_MAJOR_VERSION, 5) {
    FBD_TREE = fbd
    FBD_BLOCK_LIBRARY_NAME = fbd_block
} else {
    FBD_TREE = fbd$$QT_MAJOR_VERSION
    FBD_BLOCK_LIBRARY_NAME = fbd_block$$QT_MAJOR_VERSION
}
# The host tree at the top of the build; a project file built on its own
# (divfplugin.pro against an installed fbd_block) puts it in its own folder.
FBD_OUT = $$shadowed($$PWD)
isEmpty(FBD_OUT): FBD_OUT = $$OUT_PWD
FBD_OUT = $$FBD_OUT/$$FBD_TREE

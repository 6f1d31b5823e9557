// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

// Where Qt 5 and Qt 6 themselves differ in what a plug-in looks like; the
// suites say nothing else about the major.
namespace DivfTest {

// The loader's entry points, the only symbols a plug-in exports.
inline QStringList pluginEntryPoints()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return {QStringLiteral("qt_plugin_instance"), QStringLiteral("qt_plugin_query_metadata_v2")};
#else
    return {QStringLiteral("qt_plugin_instance"), QStringLiteral("qt_plugin_query_metadata")};
#endif
}

// The members Qt adds to a plug-in's metadata about the architecture it
// was built for; the metadata binds nothing else of Qt's.
inline QStringList qtArchitectureMembers()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return {QStringLiteral("archlevel"), QStringLiteral("archreq")};
#else
    return {QStringLiteral("archreq")};
#endif
}

// What stands just before the header of a plug-in's metadata (format,
// Qt major, Qt minor): the marker of Qt 5, the ELF note name of Qt 6.
inline QByteArray metadataMarker()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QByteArray("qt-project!\0", 12);
#else
    return QByteArrayLiteral("QTMETADATA !");
#endif
}

} // namespace DivfTest

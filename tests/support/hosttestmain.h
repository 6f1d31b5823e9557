// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <libraries/isolatedjob.h>

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

// Each test process has a home and a runtime folder of its own: settings,
// recovery files and sockets of two runs at once never meet.
inline void divfUseOwnHome(const QTemporaryDir &home)
{
    if (!home.isValid())
        qFatal("cannot make a home folder for the test: %s", qPrintable(home.errorString()));
    const QByteArray root = QFile::encodeName(home.path());
    for (const char *sub : {"config", "data", "cache", "runtime"})
        QDir(home.path()).mkdir(QLatin1String(sub));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
}

// A test main for suites that load block libraries as the host tools do:
// the libraries are probed in children of the test program itself, so the
// program answers the probe's command line first.
#define DIVF_HOST_TEST_MAIN(TestObject, Application)                                                              \
    int main(int argc, char *argv[])                                                                              \
    {                                                                                                             \
        if (IsolatedJob::isChild(argc, argv)) {                                                                   \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                              \
            int qtArgc = 1;                                                                                       \
            QGuiApplication app(qtArgc, argv);                                                                    \
            return IsolatedJob::run(argc, argv);                                                                  \
        }                                                                                                         \
        QTemporaryDir home;                                                                                       \
        divfUseOwnHome(home);                                                                                     \
        Application app(argc, argv);                                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                  \
        TestObject test;                                                                                          \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                   \
    }

// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <isolatedjob.h>

#include <QGuiApplication>
#include <QtTest>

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
        Application app(argc, argv);                                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                  \
        TestObject test;                                                                                          \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                   \
    }

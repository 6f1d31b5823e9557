// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <model/elementid.h>
#include <programstart.h>

#include <QSize>
#include <QString>

#include <optional>

class QCommandLineParser;

// The command line of fbd-editor, parsed and checked before the window;
// the folders, the language and the time limit as fbd-inspect has them.
struct EditorOptions : ProgramStart::CommonValues {
    enum class Outcome { Run, Printed, Failed };

    QString file;
    QString screenshot;
    std::optional<ElementId> select; // --select: the element selected in the screenshot
    QSize size{1280, 800};

    // Help and version are printed here (Printed); a usage error leaves its
    // line in `error` (Failed). The defaults are the host tree's folders.
    Outcome parse(const QStringList &arguments, const QString &defaultPlugins, const QString &defaultTranslations,
                  QString &error);

private:
    Outcome readFileAndScreenshot(const QCommandLineParser &parser, const QString &screenshotFile,
                                  bool screenshotGiven, const QString &sizeText, QString &error);
};

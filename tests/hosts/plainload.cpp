// SPDX-License-Identifier: BSD-3-Clause
// Loads a block plug-in the way a bare host would: Qt's loader alone, no
// link to fbd_block, no library path. Prints the instance's class and title.
#include <QCoreApplication>
#include <QFileInfo>
#include <QPluginLoader>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: plainload PLUGIN\n";
        return 2;
    }
    // QPluginLoader looks a relative name up in Qt's library paths instead.
    QPluginLoader loader(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath());
    QObject *instance = loader.instance();
    if (!instance) {
        QTextStream(stderr) << loader.errorString() << '\n';
        return 1;
    }
    QTextStream(stdout) << instance->metaObject()->className() << ' ' << instance->property("_ShowName").toString()
                        << '\n';
    return 0;
}

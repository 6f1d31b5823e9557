// SPDX-License-Identifier: BSD-3-Clause
#include "isolatedjob.h"

#include "blockpicture.h"
#include "blockreport.h"
#include "printable.h"

#include <cblock.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QTranslator>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace IsolatedJob {

namespace {

void writeAll(const QByteArray &line)
{
    const char *data = line.constData();
    qint64 left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(ReportFd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            ::_exit(3); // the parent is gone or stopped listening
        data += written;
        left -= written;
    }
}

// Said before each call into the library, so the parent can tell where a
// crash or an exit happened.
void stage(const char *what)
{
    writeAll(QByteArray("stage ") + what + '\n');
}

[[noreturn]] void report(const QJsonObject &result)
{
    writeAll("result " + QJsonDocument(result).toJson(QJsonDocument::Compact) + '\n');
    // Nothing of the library's clean-up may change what was reported.
    ::_exit(0);
}

// dlopen's "libx.so.1: cannot open shared object file: ..." inside Qt's
// "Cannot load library ...: (...)" says which dependency is missing.
QString loadError(const QString &qtError)
{
    static const QRegularExpression missing(QStringLiteral("\\(([^():]+): cannot open shared object file"));
    const QRegularExpressionMatch match = missing.match(qtError);
    if (match.hasMatch())
        return QStringLiteral("needs %1, which was not found").arg(printable(match.captured(1)));
    return QStringLiteral("failed to load (%1)").arg(printable(qtError));
}

// Checks every write before the first is made, so that a typing error
// leaves nothing half done.
QString checkWrites(CBlock *block, const QJsonArray &writes)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    const QStringList known = BlockReport::ownPropertyNames(block);
    for (const QJsonValue &write : writes) {
        const QString name = write[0].toString();
        const QString value = write[1].toString().trimmed();
        if (!known.contains(name)) {
            return QStringLiteral("block type \"%1\" has no property \"%2\"; it has: %3")
                .arg(printable(block->blockName()), printable(name), printable(known.join(QStringLiteral(", "))));
        }
        const QMetaProperty property = block->metaObject()->property(
            block->metaObject()->indexOfProperty(name.toLatin1().constData()));
        if (property.userType() != QMetaType::Int)
            continue;
        bool isInt = false;
        value.toInt(&isInt);
        if (isInt)
            continue;
        // Qt would cut a larger number to 32 bits before the block sees it.
        if (integer.match(value).hasMatch()) {
            return QStringLiteral("\"%1\" is out of the int range (%2 to %3) that %4 takes")
                .arg(printable(write[1].toString()))
                .arg(INT_MIN)
                .arg(INT_MAX)
                .arg(name);
        }
        return QStringLiteral("\"%1\" is not a number; %2 takes an integer, as in --set %2=4")
            .arg(printable(write[1].toString()), name);
    }
    return QString();
}

void show(CBlock *type, const QJsonObject &request)
{
    stage("in newInstance");
    // Placed as the editor places a block: from the instance's meta-object.
    std::unique_ptr<CBlock> block(qobject_cast<CBlock *>(type->metaObject()->newInstance()));
    if (!block) {
        stage("in blockName");
        report({{QStringLiteral("error"),
                 QStringLiteral("block type \"%1\" offers no invokable constructor")
                     .arg(printable(type->blockName()))}});
    }
    const QJsonArray writes = request[QLatin1String("writes")].toArray();
    stage("while checking the properties");
    const QString error = checkWrites(block.get(), writes);
    if (!error.isEmpty())
        report({{QStringLiteral("error"), error}});

    stage("while describing the block");
    BlockReport blockReport(block.get());
    stage("in setProperty");
    bool allAccepted = true;
    for (const QJsonValue &write : writes)
        allAccepted = blockReport.write(write[0].toString(), write[1].toString().trimmed()) && allAccepted;

    stage("while describing the block");
    QJsonObject result{
        {QStringLiteral("refused"), !allAccepted},
        {QStringLiteral("description"),
         request[QLatin1String("json")].toBool()
             ? QString::fromUtf8(QJsonDocument(blockReport.toJson()).toJson(QJsonDocument::Indented))
             : blockReport.toText()},
    };
    if (request[QLatin1String("render")].toBool()) {
        stage("while drawing the block");
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!BlockPicture::render(blockReport.snapshot(), block->blockIcon()).save(&buffer, "PNG"))
            report({{QStringLiteral("error"), QStringLiteral("PNG encoding failed")}});
        result.insert(QStringLiteral("png"), QString::fromLatin1(png.toBase64()));
    }
    stage("while deleting the block");
    block.reset();
    report(result);
}

} // namespace

bool isChild(int argc, char **argv)
{
    if (argc != 5 || option() != argv[1])
        return false;
    // Ended with the parent, even when it is killed outright; if it is gone
    // already, no one is waiting for this child.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (QByteArray::number(qint64(::getppid())) != argv[2])
        ::_exit(1);
    return true;
}

int run(int, char **argv)
{
    const QString path = QFile::decodeName(argv[3]);
    const QJsonObject request = QJsonDocument::fromJson(QByteArray(argv[4])).object();

    std::vector<std::unique_ptr<QTranslator>> translators;
    for (const QJsonValue &file : request[QLatin1String("translations")].toArray()) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(file.toString()) && QCoreApplication::installTranslator(translator.get()))
            translators.push_back(std::move(translator));
    }

    stage("while loading");
    QPluginLoader loader(path);
    if (!loader.load())
        report({{QStringLiteral("skip"), loadError(loader.errorString())}});
    stage("in its constructor");
    QObject *object = loader.instance();
    if (!object)
        report({{QStringLiteral("skip"), loadError(loader.errorString())}});
    CBlock *type = qobject_cast<CBlock *>(object);
    if (!type)
        report({{QStringLiteral("skip"), QStringLiteral("its instance is not a block")}});

    if (request[QLatin1String("job")].toString() == QLatin1String("show"))
        show(type, request);

    stage("in blockName");
    const QString typeName = type->blockName();
    stage("in showName");
    const QString title = type->showName();
    stage("in blockIcon");
    const bool iconResolves = !type->blockIcon().availableSizes().isEmpty();
    report({{QStringLiteral("type"), typeName},
            {QStringLiteral("title"), title},
            {QStringLiteral("icon"), iconResolves}});
}

} // namespace IsolatedJob

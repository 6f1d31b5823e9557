// SPDX-License-Identifier: BSD-3-Clause
#include "childprotocol.h"

#include <QJsonValue>

#include <iterator>

namespace ChildProtocol {

namespace {

// Indexed by the number of the Job: toJson() looks the name up by position and fromJson() turns
// the position back into a Job. A new job needs its name at the matching place, or the two ends
// would mean different jobs.
const char *const JobNames[] = {"list", "show", "check", "diagram", "icons", "runtime"};

// What a child may decide about its library; the parent decides the rest.
const std::pair<PluginFolder::Skip::Kind, const char *> SkipNames[] = {
    {PluginFolder::Skip::MissingDependency, "missing-dependency"},
    {PluginFolder::Skip::LoadFailed, "load-failed"},
    {PluginFolder::Skip::NotABlock, "not-a-block"},
    {PluginFolder::Skip::NoBlockMade, "no-block-made"},
};

// A missing key or a value that is no string gives an empty string. The readers below build on
// this: an absent "error", for example, reads as no error.
QString text(const QJsonObject &json, const char *key)
{
    return json.value(QLatin1String(key)).toString();
}

QByteArray base64(const QJsonObject &json, const char *key)
{
    return QByteArray::fromBase64(text(json, key).toLatin1());
}

// An element that is no string becomes an empty one, so the list keeps its length.
QStringList texts(const QJsonObject &json, const char *key)
{
    QStringList list;
    for (const QJsonValue &value : json.value(QLatin1String(key)).toArray())
        list << value.toString();
    return list;
}

} // namespace

// Joins the three fields with colons, for example "7:abc:512" for descriptor 7, token abc and a
// limit of 512 MiB. The token must contain no colon, because fromArgument() splits at each one and
// expects three parts.
QByteArray Channel::toArgument() const
{
    return QByteArray::number(fd) + ':' + token + ':' + QByteArray::number(memoryLimitMiB);
}

Channel Channel::fromArgument(const QByteArray &argument)
{
    const QList<QByteArray> parts = argument.split(':');
    Channel channel;
    bool ok = false;
    channel.fd = parts.value(0).toInt(&ok);
    // The conversion's result has to be checked because toInt() gives 0 on failure, which is
    // itself a valid descriptor. An fd of -1 marks an argument that could not be read; the other
    // fields are still filled from the parts there are.
    if (!ok || parts.size() != 3)
        channel.fd = -1;
    channel.token = parts.value(1);
    channel.memoryLimitMiB = parts.value(2).toLongLong();
    return channel;
}

// One message is one line. A note with the payload "a", a line break and "b" is sent as "note a b"
// and a line end.
QByteArray line(Line kind, const QByteArray &payload)
{
    // Indexed by the number of the Line, so the order must follow the enumeration. The space at
    // the end of four names separates the payload; "memory" and "progress" have none and must be
    // sent with an empty payload, since parseLine() accepts them only as the bare word.
    static const char *const names[] = {"stage ", "rule ", "note ", "result ", "memory", "progress"};
    if (kind == Line::Unknown)
        return QByteArray();
    QByteArray flat = payload;
    // A line break inside the payload would end the message early and leave the rest to be read as
    // a line of its own.
    flat.replace('\n', ' ');
    return names[int(kind)] + flat + '\n';
}

// Expects the line without its line end, or the bare words would not match. The payload is set for
// the four kinds that carry one and is otherwise left as the caller had it; "rule x y" gives Rule
// and "x y".
Line parseLine(const QByteArray &line, QByteArray *payload)
{
    static const std::pair<const char *, Line> starts[] = {
        {"stage ", Line::Stage}, {"rule ", Line::Rule}, {"note ", Line::Note}, {"result ", Line::Result}};
    if (line == "memory")
        return Line::Memory;
    if (line == "progress")
        return Line::Progress;
    for (const auto &start : starts) {
        if (line.startsWith(start.first)) {
            *payload = line.mid(int(qstrlen(start.first)));
            return start.second;
        }
    }
    return Line::Unknown;
}

// Writes every field, even at its default. Pairs and libraries become arrays of two strings, which
// keeps their order and allows the same name twice; fromJson() reads them by position.
QJsonObject Request::toJson() const
{
    QJsonArray writeList;
    for (const auto &write : writes)
        writeList.append(QJsonArray{write.first, write.second});
    QJsonArray libraryList;
    for (const Library &library : libraries)
        libraryList.append(QJsonArray{library.path, library.fileName});
    QJsonArray forceList;
    for (const auto &force : forces)
        forceList.append(QJsonArray{force.first, force.second});
    return {{QStringLiteral("job"), QLatin1String(JobNames[int(job)])},
            {QStringLiteral("translations"), QJsonArray::fromStringList(translations)},
            {QStringLiteral("place"), place},
            {QStringLiteral("writes"), writeList},
            {QStringLiteral("render"), render},
            {QStringLiteral("renderFormat"), renderFormat},
            {QStringLiteral("save"), save},
            {QStringLiteral("libraries"), libraryList},
            {QStringLiteral("callRecord"), callRecord},
            {QStringLiteral("pou"), pou},
            {QStringLiteral("outputFolder"), outputFolder},
            {QStringLiteral("run"), run},
            {QStringLiteral("forces"), forceList},
            {QStringLiteral("runtimeFolder"), runtimeFolder}};
}

Request Request::fromJson(const QJsonObject &json)
{
    Request request;
    const QString job = text(json, "job");
    // A name that is not in the table leaves the job at the value a new Request starts with.
    for (int i = 0; i < int(std::size(JobNames)); ++i) {
        if (job == QLatin1String(JobNames[i]))
            request.job = Job(i);
    }
    request.translations = texts(json, "translations");
    request.place = json.value(QLatin1String("place")).toBool();
    for (const QJsonValue &write : json.value(QLatin1String("writes")).toArray())
        request.writes.emplace_back(write[0].toString(), write[1].toString());
    request.render = json.value(QLatin1String("render")).toBool();
    request.renderFormat = text(json, "renderFormat");
    request.save = json.value(QLatin1String("save")).toBool();
    for (const QJsonValue &library : json.value(QLatin1String("libraries")).toArray())
        request.libraries.push_back({library[0].toString(), library[1].toString()});
    request.callRecord = text(json, "callRecord");
    request.pou = text(json, "pou");
    request.outputFolder = text(json, "outputFolder");
    // The number passes through a double, so it is exact up to 2 to the power of 53.
    request.run = qint64(json.value(QLatin1String("run")).toDouble());
    for (const QJsonValue &force : json.value(QLatin1String("forces")).toArray())
        request.forces.emplace_back(force[0].toString(), force[1].toString());
    request.runtimeFolder = text(json, "runtimeFolder");
    return request;
}

PluginFolder::Skip ListResult::skip() const
{
    if (skipKind == PluginFolder::Skip::None)
        return {};
    return PluginFolder::childSkip(skipKind, skipDetail);
}

// The result has two shapes, told apart by whether "skip" is present. A kind that SkipNames lacks
// is sent as an empty name; the key is still there, so the parent reads it as LoadFailed and not
// as a usable library.
QJsonObject ListResult::toJson() const
{
    if (skipKind != PluginFolder::Skip::None) {
        QString kind;
        for (const auto &name : SkipNames) {
            if (name.first == skipKind)
                kind = QLatin1String(name.second);
        }
        return {{QStringLiteral("skip"), kind}, {QStringLiteral("detail"), skipDetail}};
    }
    return {{QStringLiteral("type"), typeName},
            {QStringLiteral("title"), title},
            {QStringLiteral("icon"), iconResolves},
            {QStringLiteral("iconKey"), iconKey}};
}

ListResult ListResult::fromJson(const QJsonObject &json)
{
    ListResult result;
    if (json.contains(QLatin1String("skip"))) {
        // A kind this parent does not know of is still no usable library.
        result.skipKind = PluginFolder::Skip::LoadFailed;
        const QString kind = text(json, "skip");
        for (const auto &name : SkipNames) {
            if (kind == QLatin1String(name.second))
                result.skipKind = name.first;
        }
        result.skipDetail = text(json, "detail");
        return result;
    }
    result.typeName = text(json, "type");
    result.title = text(json, "title");
    result.iconResolves = json.value(QLatin1String("icon")).toBool();
    result.iconKey = text(json, "iconKey");
    return result;
}

QJsonObject BrokenRule::toJson() const
{
    return {{QStringLiteral("rule"), rule}, {QStringLiteral("detail"), detail}};
}

BrokenRule BrokenRule::fromJson(const QJsonObject &json)
{
    return {text(json, "rule"), text(json, "detail")};
}

// An error stands alone: when it is set, the report, the refusal and the picture are not sent. The
// picture goes as Base64 because JSON has no type for raw bytes.
QJsonObject ShowResult::toJson() const
{
    if (!error.isEmpty())
        return {{QStringLiteral("error"), error}};
    QJsonObject json{{QStringLiteral("report"), report}, {QStringLiteral("refused"), refused}};
    if (!png.isEmpty())
        json.insert(QStringLiteral("png"), QString::fromLatin1(png.toBase64()));
    return json;
}

ShowResult ShowResult::fromJson(const QJsonObject &json)
{
    ShowResult result;
    result.error = text(json, "error");
    result.report = json.value(QLatin1String("report")).toObject();
    result.refused = json.value(QLatin1String("refused")).toBool();
    result.png = base64(json, "png");
    return result;
}

// As with ShowResult, an error replaces everything else. The file names and the run are left out
// when empty, and fromJson() reads an absent key as empty, so both ends hold the same values.
QJsonObject DiagramResult::toJson() const
{
    if (!error.isEmpty())
        return {{QStringLiteral("error"), error}};
    QJsonObject json{{QStringLiteral("pou"), pou},
                     {QStringLiteral("diagram"), diagram},
                     {QStringLiteral("skipped"), QJsonArray::fromStringList(skipped)},
                     {QStringLiteral("messages"), QJsonArray::fromStringList(messages)}};
    if (!pictureFile.isEmpty())
        json.insert(QStringLiteral("pictureFile"), pictureFile);
    if (!xmlFile.isEmpty())
        json.insert(QStringLiteral("xmlFile"), xmlFile);
    if (!diagramFile.isEmpty())
        json.insert(QStringLiteral("diagramFile"), diagramFile);
    if (!run.isEmpty())
        json.insert(QStringLiteral("run"), run);
    if (!runFile.isEmpty())
        json.insert(QStringLiteral("runFile"), runFile);
    return json;
}

DiagramResult DiagramResult::fromJson(const QJsonObject &json)
{
    DiagramResult result;
    result.error = text(json, "error");
    result.pou = text(json, "pou");
    result.diagram = json.value(QLatin1String("diagram")).toObject();
    result.skipped = texts(json, "skipped");
    result.messages = texts(json, "messages");
    result.pictureFile = text(json, "pictureFile");
    result.xmlFile = text(json, "xmlFile");
    result.diagramFile = text(json, "diagramFile");
    result.run = json.value(QLatin1String("run")).toObject();
    result.runFile = text(json, "runFile");
    return result;
}

// JSON numbers are commonly read as doubles, which hold every whole number only up to
// 9007199254740992. An id one above that would come back as its neighbour, so larger ids are sent
// as strings.
QJsonValue idToJson(quint64 id)
{
    constexpr quint64 exact = quint64(1) << 53;
    return id <= exact ? QJsonValue(qint64(id)) : QJsonValue(QString::number(id));
}

// Undoes idToJson() for display: the number 42 and the string "42" both give "42". The conversion
// through double loses nothing, because ids sent as numbers stay within the exact range.
QString idText(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString::number(qint64(value.toDouble()));
}

} // namespace ChildProtocol

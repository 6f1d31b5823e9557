// SPDX-License-Identifier: BSD-3-Clause
#include "plcopencheck.h"

#include <QProcess>
#include <QStringList>
#include <QTextStream>
#include <QXmlStreamReader>

#include <algorithm>
#include <map>

namespace {

// Has xmllint validate a diagram file, and separately turns its FBD body into sorted text lines.
// diagramLines() walks to the body and hands each known child to Reader::element(), which reads up
// to that child's end tag and fills the shared lists of elements and wires. Both advance the same
// stream reader and count their own depth, so code that consumes an end tag elsewhere has to lower
// the count itself. Sorting and printing come after the walk.
const QString Ns = QStringLiteral("http://www.plcopen.org/xml/tc6_0201");

// Ids in numeric order, at any length: shorter digits first, then as text.
std::pair<int, QString> idKey(const QString &id)
{
    // "9" gives (1, "9") and "10" gives (2, "10"), so 9 comes first, where plain text order would
    // put "10" first. Leading zeros count as length.
    return {int(id.size()), id};
}

// One body element as it will be printed. The position stays 0,0 when the file gives none, and the
// pin lists keep file order.
struct Element {
    QString kind;
    QString id;
    QString name; // type name or expression
    double x = 0;
    double y = 0;
    QStringList properties;
    QStringList inputs;
    QStringList outputs;
};

struct Reader {
    QXmlStreamReader xml;
    std::vector<Element> elements;
    QStringList wires;

    // Compares the namespace and the local name, so the prefix a file uses does not matter and a
    // like-named element of another namespace does not match.
    bool isPlc(const char *name) const { return xml.namespaceUri() == Ns && xml.name() == QLatin1String(name); }

    // Reads one element of the body; the reader is on its start tag.
    void element()
    {
        Element e;
        const QString local = xml.name().toString();
        // The last branch stands for inOutVariable: diagramLines() passes no other name that is
        // not listed here.
        e.kind = local == QLatin1String("block")      ? QStringLiteral("block")
            : local == QLatin1String("inVariable")    ? QStringLiteral("in")
            : local == QLatin1String("outVariable")   ? QStringLiteral("out")
            : local == QLatin1String("comment")       ? QStringLiteral("comment")
            : local == QLatin1String("connector")     ? QStringLiteral("connector")
            : local == QLatin1String("continuation")  ? QStringLiteral("continuation")
            : local == QLatin1String("label")         ? QStringLiteral("label")
            : local == QLatin1String("jump")          ? QStringLiteral("jump")
            : local == QLatin1String("return")        ? QStringLiteral("return")
            : local == QLatin1String("vendorElement") ? QStringLiteral("vendor")
                                                      : QStringLiteral("inout");
        e.id = xml.attributes().value(QLatin1String("localId")).toString();
        // Only these two kinds show named pins. A wire into any other kind ends in a bare dot, as
        // in "wire 3.O1 -> 5.".
        const bool pins = e.kind == QLatin1String("block") || e.kind == QLatin1String("vendor");
        // A provisional name: an expression, content or alternativeText element further in
        // replaces it.
        e.name = xml.attributes()
                     .value(QLatin1String(e.kind == QLatin1String("block") ? "typeName"
                                              : e.kind == QLatin1String("label") || e.kind == QLatin1String("jump")
                                              ? "label"
                                              : "name"))
                     .toString();
        QString port; // the formalParameter of the variable being read
        bool input = e.kind == QLatin1String("out") || e.kind == QLatin1String("inout");
        // The element itself is level 1, so its own end tag brings the count to 0 and ends the
        // loop. atEnd() is also true after a parse error, so a truncated file cannot keep the loop
        // running.
        int depth = 1;
        while (depth > 0 && !xml.atEnd()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::EndElement) {
                --depth;
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            ++depth;
            const QXmlStreamAttributes a = xml.attributes();
            // Only a direct child places the element; positions inside a connection are bends of
            // the wire and are read below.
            if (depth == 2 && isPlc("position")) {
                e.x = a.value(QLatin1String("x")).toDouble();
                e.y = a.value(QLatin1String("y")).toDouble();
            } else if (isPlc("inputVariables") || isPlc("outputVariables")) {
                input = isPlc("inputVariables");
            } else if (isPlc("inOutVariables")) {
                // A block's or another tool's in/out pins: kept in the
                // file, not shown as pins.
                xml.skipCurrentElement();
                // skipCurrentElement() has read the end tag, so the loop will not see it and the
                // level added above is taken off here.
                --depth;
            } else if (isPlc("variable")) {
                port = a.value(QLatin1String("formalParameter")).toString();
                (input ? e.inputs : e.outputs) << port;
            } else if (isPlc("connection")) {
                // A connection is stored at its input end: refLocalId names the source and e.id
                // the target, giving for example "wire 3.O1 -> 7.I2". The arg() call with several
                // strings fills all places in one pass, so a percent sign in a name is not
                // expanded again.
                QString wire = QStringLiteral("wire %1.%2 -> %3.%4")
                                   .arg(a.value(QLatin1String("refLocalId")).toString(),
                                        a.value(QLatin1String("formalParameter")).toString(), e.id,
                                        pins ? port : QString());
                // Its way: the points between the input (first) and the
                // output (last), from the output's end.
                QStringList points;
                // Ends at the connection's own end tag. Each child must be skipped to its end, or
                // the next call would meet the child's end tag and stop too early.
                while (xml.readNextStartElement()) {
                    if (isPlc("position"))
                        points.prepend(QStringLiteral("%1,%2")
                                           .arg(xml.attributes().value(QLatin1String("x")).toDouble())
                                           .arg(xml.attributes().value(QLatin1String("y")).toDouble()));
                    xml.skipCurrentElement();
                }
                --depth;
                // File points 90,10 50,10 50,40 10,40 are now reversed, and dropping both ends
                // leaves " via 50,40 50,10". Two points or fewer have no bend to show.
                if (points.size() > 2)
                    wire += QStringLiteral(" via ") + points.mid(1, points.size() - 2).join(QLatin1Char(' '));
                wires << wire;
            } else if (isPlc("expression")) {
                // Reads through the end tag. A child element in the expression raises a parse
                // error, which diagramLines() reports.
                e.name = xml.readElementText();
                --depth;
            } else if (isPlc("content") || isPlc("alternativeText")) {
                // One line per paragraph, as a reader of the file sees them.
                QStringList lines;
                // Counts levels of its own, starting inside the content element, and stops on that
                // element's end tag.
                for (int inner = 1; inner > 0 && !xml.atEnd();) {
                    const QXmlStreamReader::TokenType part = xml.readNext();
                    if (part == QXmlStreamReader::StartElement) {
                        ++inner;
                        // The text is XHTML, in another namespace, so local names are compared.
                        // "a<br/>b" in one paragraph gives two lines; text before the first such
                        // tag gets its line below.
                        if (xml.name() == QLatin1String("p") || xml.name() == QLatin1String("div")
                            || xml.name() == QLatin1String("br"))
                            lines << QString();
                    } else if (part == QXmlStreamReader::EndElement) {
                        --inner;
                    } else if (part == QXmlStreamReader::Characters && !xml.isWhitespace()) {
                        if (lines.isEmpty())
                            lines << QString();
                        lines.last() += xml.text();
                    }
                }
                // Nested tags such as a p within a div leave empty entries; blank paragraphs go
                // with them.
                lines.removeAll(QString());
                // Joined with a backslash and the letter n, not a line break, so each element
                // stays on one output line.
                e.name = lines.join(QLatin1String("\\n")).trimmed();
                --depth;
            } else if (xml.name() == QLatin1String("property")) {
                // Matched by local name in whatever namespace and at any depth inside the element.
                e.properties << a.value(QLatin1String("name")).toString() + QLatin1Char('=')
                        + a.value(QLatin1String("value")).toString();
            }
        }
        elements.push_back(e);
    }
};

} // namespace

namespace PlcopenCheck {

QString schemaProblem(const QByteArray &xml)
{
    const QString schema = QStringLiteral(FBD_PLCOPEN_SCHEMA);
    QProcess xmllint;
    xmllint.start(QStringLiteral("xmllint"),
                  {QStringLiteral("--noout"), QStringLiteral("--schema"), schema, QStringLiteral("-")});
    if (!xmllint.waitForStarted())
        return QStringLiteral("xmllint cannot be started (Debian: libxml2-utils)");
    xmllint.write(xml);
    // xmllint reads standard input up to its end, so without this it would wait for more and run
    // into the timeout.
    xmllint.closeWriteChannel();
    if (!xmllint.waitForFinished(60000))
        return QStringLiteral("xmllint did not finish");
    return xmllint.exitStatus() == QProcess::NormalExit && xmllint.exitCode() == 0
        ? QString()
        : QString::fromUtf8(xmllint.readAllStandardError());
}

QString diagramLines(const QByteArray &data, const QString &pou, const QMap<QString, QStringList> &defaults)
{
    Reader reader;
    reader.xml.addData(data);
    QXmlStreamReader &xml = reader.xml;
    bool inPou = false;
    bool done = false;
    // Stays -1 until the body is found, then holds the depth of its FBD tag; the test for -1 also
    // keeps a later FBD from replacing it.
    int bodyDepth = -1;
    int depth = 0;
    while (!xml.atEnd() && !done) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            // Tested before the count goes down, while depth is still that of the element being
            // closed.
            if (depth == bodyDepth)
                done = true;
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        // Set anew at each pou, so a wanted pou without an FBD body does not lend its match to the
        // next one.
        if (reader.isPlc("pou"))
            inPou = pou.isEmpty() || xml.attributes().value(QLatin1String("name")) == pou;
        else if (inPou && bodyDepth < 0 && reader.isPlc("FBD"))
            bodyDepth = depth;
        else if (bodyDepth >= 0 && depth == bodyDepth + 1
                 && (reader.isPlc("block") || reader.isPlc("inVariable") || reader.isPlc("outVariable")
                     || reader.isPlc("inOutVariable") || reader.isPlc("comment") || reader.isPlc("connector")
                     || reader.isPlc("continuation") || reader.isPlc("label") || reader.isPlc("jump")
                     || reader.isPlc("return") || reader.isPlc("vendorElement"))) {
            // Returns after the end tag of the child, hence the step back in depth.
            reader.element();
            --depth;
        }
    }
    if (xml.hasError())
        return QStringLiteral("unreadable: line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    QStringList lines;
    std::sort(reader.elements.begin(), reader.elements.end(),
              [](const Element &a, const Element &b) { return idKey(a.id) < idKey(b.id); });
    for (const Element &e : reader.elements) {
        QString line;
        QTextStream out(&line);
        out << e.kind << ' ' << e.id << ' ' << e.name << " at " << e.x << ',' << e.y;
        // A divf block without properties prints "SwitchFNum=2" and so equals one that spells it
        // out. A type not in the map adds nothing.
        for (const QString &property :
             e.properties.isEmpty() && e.kind == QLatin1String("block") ? defaults.value(e.name) : e.properties)
            out << ' ' << property;
        if (e.kind == QLatin1String("block") || e.kind == QLatin1String("vendor"))
            out << " in:" << e.inputs.join(QLatin1Char(' ')) << " out:" << e.outputs.join(QLatin1Char(' '));
        else
            out << " in: out:";
        lines << line;
    }
    // Sorted as Diagram::dump() sorts wires: by input, then by output.
    std::sort(reader.wires.begin(), reader.wires.end(), [](const QString &a, const QString &b) {
        // "wire 3.O1 -> 7.I2 via 5,5" gives the key 7, "I2 via 5,5", 3, "O1". Element ids sort as
        // numbers but pins as text, so I10 comes before I2.
        const auto key = [](const QString &wire) {
            const QStringList ends = wire.mid(5).split(QStringLiteral(" -> "));
            const QString to = ends.value(1);
            const QString from = ends.value(0);
            return std::make_tuple(idKey(to.section(QLatin1Char('.'), 0, 0)), to.section(QLatin1Char('.'), 1),
                                   idKey(from.section(QLatin1Char('.'), 0, 0)), from.section(QLatin1Char('.'), 1));
        };
        return key(a) < key(b);
    });
    lines << reader.wires;
    return lines.join(QLatin1Char('\n'));
}

} // namespace PlcopenCheck

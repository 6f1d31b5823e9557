// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <libraries/pluginfolder.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// What a program and its isolated children say to each other, in one
// place: the parent (Isolation) starts
//   PROGRAM --probe-library PARENT-PID LIBRARY REQUEST FD:TOKEN:MIB
// and the child (IsolatedJob) loads LIBRARY under a limit of MIB MiB on
// its address space, does what REQUEST (a Request as JSON) asks and
// writes its report on descriptor FD, one line each, every one starting
// with TOKEN and a space. FD and TOKEN are chosen afresh for every child.
// The child's standard output and error are not read.
namespace ChildProtocol {

inline QByteArray option()
{
    return QByteArrayLiteral("--probe-library");
}
constexpr int ArgumentCount = 6;

// The child's exit status when its parent stopped listening, and when it
// ran out of memory under its limit.
constexpr int ParentGoneStatus = 3;
constexpr int OutOfMemoryStatus = 4;

// The report's descriptor, its token and the child's memory limit, as the
// last argument carries them: "FD:TOKEN:MIB".
struct Channel {
    int fd = -1;
    QByteArray token;
    qint64 memoryLimitMiB = 0;

    QByteArray toArgument() const;
    static Channel fromArgument(const QByteArray &argument);
};

// The lines of a report, after the token:
//   "stage <what the child is about to do>"
//   "rule <the contract rule the checker is at>"
//   "note <JSON>"   something found on the way (a broken rule)
//   "result <JSON>" the last line: the job's result
//   "memory"        the child ran out of memory
// Progress: the child is between calls into a library, so the time it has
// is counted from here (a diagram job only).
enum class Line { Stage, Rule, Note, Result, Memory, Progress, Unknown };
QByteArray line(Line kind, const QByteArray &payload = QByteArray());
Line parseLine(const QByteArray &line, QByteArray *payload);

enum class Job {
    List,    // the block type of one library, as a palette shows it
    Show,    // one block placed, properties written, described, drawn
    Check,   // the contract checker
    Diagram, // a diagram file opened with every usable library
    Icons,   // every usable library in one process: what each icon shows
    Runtime, // a runtime library loaded, each of its types evaluated
};

struct Library {
    QString path;
    QString fileName; // as messages and LibraryCall name it
};

struct Request {
    Job job = Job::List;
    QStringList translations;                        // .qm files to install first
    bool place = false;                              // List: place a block as the editor does
    std::vector<std::pair<QString, QString>> writes; // Show: name, value
    bool render = false;                             // Show: a PNG; Diagram: a picture
    QString renderFormat;                            // Diagram: "png", "svg" or "pdf"
    bool save = false;                               // Diagram: the file as saved
    std::vector<Library> libraries;                  // Diagram, Icons
    QString callRecord;                              // Diagram: LibraryCall's record
    QString pou;                                     // Diagram
    // Diagram: the parent's own folder, where the child leaves the picture
    // and the saved file (they need not pass through the report).
    QString outputFolder;
    // Diagram: cycles to run (0: none), the values forced first, and the
    // runtime libraries' folder.
    qint64 run = 0;
    std::vector<std::pair<QString, QString>> forces;
    QString runtimeFolder;

    QJsonObject toJson() const;
    static Request fromJson(const QJsonObject &json);
};

// A List result: the type, or why the library is not one (the kind, and
// what the child names in it, for the parent to say in its language).
struct ListResult {
    PluginFolder::Skip::Kind skipKind = PluginFolder::Skip::None;
    QString skipDetail;
    QString typeName;
    QString title;
    bool iconResolves = false;
    QString iconKey;

    PluginFolder::Skip skip() const;
    QJsonObject toJson() const;
    static ListResult fromJson(const QJsonObject &json);
};

// A contract rule a library breaks, as the checker notes it.
struct BrokenRule {
    QString rule;
    QString detail;

    QJsonObject toJson() const;
    static BrokenRule fromJson(const QJsonObject &json);
};

// A Show result: the block's report (BlockReport::toJson()), or an error
// that leaves nothing done.
struct ShowResult {
    QString error;
    QJsonObject report;
    bool refused = false;
    QByteArray png;

    QJsonObject toJson() const;
    static ShowResult fromJson(const QJsonObject &json);
};

// An element's id in the diagram's data: a number where every JSON reader
// takes it exactly (up to 2^53), its digits as a string beyond.
QJsonValue idToJson(quint64 id);
QString idText(const QJsonValue &value);

// A Diagram result: the diagram as data (see the child's diagramJson),
// what was skipped and said on the way, or an error.
struct DiagramResult {
    QString error;
    QString pou;
    QJsonObject diagram;
    QStringList skipped;
    QStringList messages;
    // In the request's output folder: the picture in the request's format,
    // the project as saved; empty for none.
    QString pictureFile;
    QString xmlFile;
    // The diagram as data, as JSON, where the request gave a folder.
    QString diagramFile;
    // After a run: every variable's and block output's value, as JSON, in
    // a file where the request gave a folder.
    QJsonObject run;
    QString runFile;

    QJsonObject toJson() const;
    static DiagramResult fromJson(const QJsonObject &json);
};

} // namespace ChildProtocol

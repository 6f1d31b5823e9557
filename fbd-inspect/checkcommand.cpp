// SPDX-License-Identifier: BSD-3-Clause
#include "commands.h"

#include "output.h"
#include <libraries/childprotocol.h>
#include <libraries/isolation.h>
#include <printable.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLibrary>
#include <QProcess>

#include <algorithm>
#include <cstring>
#include <elf.h>

using namespace Output;

namespace {

// The library loads in a process that has not loaded the host library:
// the dynamic loader resolves its dependencies from its run path alone
// (ldd runs no code of the library).
QString runPathProblem(const QString &library)
{
    QProcess ldd;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Either variable could supply a dependency here that the run path alone does not reach, and
    // so hide the problem.
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    environment.remove(QStringLiteral("LD_PRELOAD"));
    ldd.setProcessEnvironment(environment);
    ldd.start(QStringLiteral("ldd"), {library});
    if (!ldd.waitForFinished(30000))
        return QString(); // no ldd here: nothing to say
    const QStringList lines = QString::fromLocal8Bit(ldd.readAllStandardOutput()).split(QLatin1Char('\n'));
    QStringList missing;
    for (const QString &line : lines) {
        // A missing dependency reads "libfoo.so.1 => not found"; the trimmed line up to its first
        // space gives "libfoo.so.1".
        if (line.contains(QLatin1String("=> not found")))
            missing << line.trimmed().section(QLatin1Char(' '), 0, 0);
    }
    if (missing.isEmpty())
        return QString();
    return QStringLiteral("%1 not found without a library path; the run path must reach it (as $ORIGIN/../lib)")
        .arg(missing.join(QStringLiteral(", ")));
}

// The symbols a library defines for others, read from its ELF dynamic
// symbol table without loading it. Empty when the file cannot be read as
// a 64-bit ELF library (the loader says the rest).
QStringList exportedSymbols(const QString &library)
{
    QFile file(library);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    // The mapping ends with `file`, so the names are copied into QStrings before returning.
    const uchar *data = file.map(0, size);
    if (!data || size < qint64(sizeof(Elf64_Ehdr)))
        return {};
    const auto *header = reinterpret_cast<const Elf64_Ehdr *>(data);
    // The section table is used only when its entries have the size of the struct they are read as
    // and the table ends within the file.
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64
        || header->e_shentsize != sizeof(Elf64_Shdr)
        || qint64(header->e_shoff) + qint64(header->e_shnum) * qint64(sizeof(Elf64_Shdr)) > size)
        return {};
    const auto *sections = reinterpret_cast<const Elf64_Shdr *>(data + header->e_shoff);
    QStringList names;
    for (int i = 0; i < header->e_shnum; ++i) {
        const Elf64_Shdr &symbols = sections[i];
        // In a symbol table's header, sh_link is the index of the section with its names; it is
        // checked here because it indexes `sections` next.
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_entsize != sizeof(Elf64_Sym)
            || symbols.sh_link >= header->e_shnum)
            continue;
        const Elf64_Shdr &strings = sections[symbols.sh_link];
        // A table that reaches past the end of the file makes the whole answer empty, dropping
        // names already gathered from an earlier section.
        if (qint64(symbols.sh_offset + symbols.sh_size) > size
            || qint64(strings.sh_offset + strings.sh_size) > size)
            return {};
        const auto *symbol = reinterpret_cast<const Elf64_Sym *>(data + symbols.sh_offset);
        for (quint64 n = 0; n < symbols.sh_size / sizeof(Elf64_Sym); ++n, ++symbol) {
            const int binding = ELF64_ST_BIND(symbol->st_info);
            // Left out are symbols the library itself needs from elsewhere (SHN_UNDEF), those
            // local to it, and those whose visibility is not the default.
            if (symbol->st_shndx == SHN_UNDEF || symbol->st_name >= strings.sh_size
                || (binding != STB_GLOBAL && binding != STB_WEAK)
                || ELF64_ST_VISIBILITY(symbol->st_other) != STV_DEFAULT)
                continue;
            const char *name = reinterpret_cast<const char *>(data + strings.sh_offset + symbol->st_name);
            // The length is bounded by what is left of the string table: a name starting at 90 in
            // a table of 100 bytes is read for at most 10, even if no terminator follows.
            names << QString::fromLatin1(name, int(qstrnlen(name, uint(strings.sh_size - symbol->st_name))));
        }
    }
    return names;
}

// A block library gives the host Qt's entry points and nothing else: any
// other symbol it exports can bind in place of a host's or another
// library's.
QString exportsProblem(const QString &library)
{
    static const QStringList entryPoints{QStringLiteral("qt_plugin_instance"),
                                         QStringLiteral("qt_plugin_query_metadata"),
                                         QStringLiteral("qt_plugin_query_metadata_v2")};
    QStringList extra;
    for (const QString &name : exportedSymbols(library)) {
        if (!entryPoints.contains(name) && !name.isEmpty())
            extra << name;
    }
    if (extra.isEmpty())
        return QString();
    // Sorted so that the names shown do not depend on the order of the symbol table. Of five extra
    // symbols, the first three are named, followed by "and 2 more".
    extra.sort();
    const QString shown = extra.mid(0, 3).join(QStringLiteral(", "))
        + (extra.size() > 3 ? QStringLiteral(" and %1 more").arg(extra.size() - 3) : QString());
    return QStringLiteral("exports %1 symbol%2 beyond Qt's entry points (%3); link with the kit's export map")
        .arg(extra.size())
        .arg(QLatin1String(extra.size() == 1 ? "" : "s"))
        .arg(printable(shown));
}

// What the report says of one library; an empty `broken` means that every rule holds.
struct Result {
    QString name;
    std::vector<ChildProtocol::BrokenRule> broken;
};

// What a library that is a block library by its metadata but cannot be
// used at all breaks: "loads", or "type name" for a type given twice.
bool unusable(const PluginFolder::Entry &file, Result &result)
{
    using Skip = PluginFolder::Skip;
    // Only these kinds count as a block library that failed. A file skipped for another reason
    // gets no line in the report.
    static const Skip::Kind failures[] = {Skip::Crashed,           Skip::Exited,        Skip::TimedOut,
                                          Skip::MissingDependency, Skip::DuplicateType, Skip::NotABlock};
    const bool blockLibrary = std::find(std::begin(failures), std::end(failures), file.skip.kind)
        != std::end(failures);
    if (!blockLibrary || !QLibrary::isLibrary(file.path))
        return false;
    const QString rule = file.skip == Skip::DuplicateType ? QStringLiteral("type name") : QStringLiteral("loads");
    // Written only when true is returned; otherwise the caller's Result stays as it was.
    result = {file.fileName, {{rule, file.skip.reason}}};
    return true;
}

// Joins a child's findings to those already in `result`. Notes count even when the child did not
// finish: one that noted two broken rules and then ended without a result adds three entries, the
// last with the rule it was in, or "loads" if it had named none.
void addOutcome(const Isolation::Outcome &outcome, Result &result)
{
    for (const QJsonObject &note : outcome.notes) {
        const ChildProtocol::BrokenRule broken = ChildProtocol::BrokenRule::fromJson(note);
        result.broken.push_back({broken.rule, printable(broken.detail)});
    }
    // A child that ended without its result breaks the rule it was in.
    if (!outcome.reported)
        result.broken.push_back(
            {outcome.rule.isEmpty() ? QStringLiteral("loads") : printable(outcome.rule), outcome.failure});
}

// One line per broken rule: its first case, and how many more.
QString report(const std::vector<Result> &results, bool &allHold)
{
    QString text;
    allHold = true;
    for (const Result &result : results) {
        if (result.broken.empty())
            text += result.name + QStringLiteral(": every rule holds\n");
        QStringList rules;
        for (const ChildProtocol::BrokenRule &broken : result.broken) {
            if (rules.contains(broken.rule))
                continue;
            rules << broken.rule;
            // The count includes `broken` itself, hence the 1 taken off: three cases of one rule
            // print the first and "(and 2 more)". Later cases of a rule already in `rules` are
            // passed over above.
            const auto more = std::count_if(result.broken.begin(), result.broken.end(),
                                            [&broken](const ChildProtocol::BrokenRule &other) {
                                                return other.rule == broken.rule;
                                            })
                - 1;
            text += result.name + QStringLiteral(": broken rule \"%1\": %2").arg(broken.rule, broken.detail)
                + (more > 0 ? QStringLiteral(" (and %1 more)").arg(more) : QString()) + QLatin1Char('\n');
        }
        allHold = allHold && result.broken.empty();
    }
    return text;
}

} // namespace

// The same test checkBlocks() applies to a file that gave no block type, so that the two agree;
// the Result it fills is dropped.
bool checkReportsUnusable(const PluginFolder::Entry &file)
{
    Result ignored;
    return unusable(file, ignored);
}

// The contract checker: each block library's rules in a child of its own.
int checkBlocks(const Options &options, const QStringList &translations,
                const std::vector<PluginFolder::Entry> &files, const std::vector<BlockType> &types)
{
    std::vector<Result> results;
    std::vector<Isolation::Job> jobs;
    // jobResults[j] is the index in `results` of job j's library. The two lists differ in length
    // because an unusable file has a result but no job: with one such file before two good ones,
    // jobResults holds 1 and 2. Indices stay valid while `results` grows, as pointers would not.
    std::vector<std::size_t> jobResults;
    for (const PluginFolder::Entry &file : files) {
        // Matched by address: each type's `library` must point into this very `files` vector, not
        // into a copy of it.
        const auto type = std::find_if(types.begin(), types.end(),
                                       [&file](const BlockType &t) { return t.library == &file; });
        if (type == types.end()) {
            Result result;
            // A file that gave no type cannot be matched to the one asked for, so it is reported
            // only when all are checked.
            if (options.type.isEmpty() && unusable(file, result))
                results.push_back(result);
            continue;
        }
        if (!options.type.isEmpty() && type->typeName != options.type)
            continue;
        results.push_back(
            {printable(type->typeName) + QStringLiteral(" (") + file.fileName + QLatin1Char(')'), {}});
        ChildProtocol::Request request;
        request.job = ChildProtocol::Job::Check;
        request.translations = translations;
        jobs.push_back({file.path, request.toJson()});
        jobResults.push_back(results.size() - 1);
        // These two findings are added before the child's outcome, so they come first among the
        // library's lines.
        if (const QString problem = runPathProblem(file.path); !problem.isEmpty())
            results.back().broken.push_back({QStringLiteral("run path"), problem});
        if (const QString problem = exportsProblem(file.path); !problem.isEmpty())
            results.back().broken.push_back({QStringLiteral("exports"), problem});
    }
    // When a type is asked for, `results` holds only libraries that provide it, so empty means
    // that none does. This comes before the general check below, to answer with the known types
    // instead.
    if (!options.type.isEmpty() && results.empty()) {
        QStringList known;
        for (const BlockType &type : types)
            known << printable(type.typeName);
        return fail(QStringLiteral("unknown block type \"%1\"; known types: %2 (see '" FBD_PROGRAM_NAME " list')")
                        .arg(printable(options.type), known.join(QStringLiteral(", "))));
    }
    if (results.empty())
        return fail(QStringLiteral("no block types found in %1").arg(printable(options.pluginsDir)));

    // The children are started from this program's own path. The loop below counts on outcomes[j]
    // belonging to jobs[j].
    const std::vector<Isolation::Outcome> outcomes = Isolation::run(
        QCoreApplication::applicationFilePath(), jobs, options.timeoutSeconds, Isolation::defaultParallelism(),
        options.memoryLimitMiB);
    for (std::size_t j = 0; j < outcomes.size(); ++j)
        addOutcome(outcomes[j], results[jobResults[j]]);
    bool allHold = true;
    const QString text = report(results, allHold);
    // The report is printed in either case; only the code returned tells whether a rule was
    // broken.
    return print(text, allHold ? Done : RuleBroken);
}

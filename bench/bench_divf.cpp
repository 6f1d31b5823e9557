// SPDX-License-Identifier: BSD-3-Clause
// Costs of the division block beside floors of the same shape, all in one
// run: repetitions in random order, each ratio the ratio of medians with
// its spread. Build with the project, run build/bench/bench_divf;
// tools/bench-callgrind.sh gives the same ratios in instructions.

#include "floors.h"
#include "ratioreporter.h"

#include <cblock.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPluginLoader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTranslator>
#include <QVariant>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#    include <valgrind/callgrind.h>
#else
#    define CALLGRIND_TOGGLE_COLLECT
#    define CALLGRIND_DUMP_STATS_AT(name) (void)(name)
#endif

namespace {

// Blocks prepared before a one-way case (grow, shrink) runs, one a step.
constexpr int Prepared = 20000;

QPluginLoader &divfLoader()
{
    static QPluginLoader loader(QStringLiteral(DIVF_PLUGIN_PATH));
    return loader;
}

const QMetaObject *divfMeta()
{
    static const QMetaObject *meta = divfLoader().instance()->metaObject();
    return meta;
}

const QString *inputNames()
{
    static const std::vector<QString> names = [] {
        std::vector<QString> built;
        for (int k = 1; k <= 32; ++k)
            built.push_back(QStringLiteral("I%1").arg(k));
        return built;
    }();
    return names.data();
}

std::unique_ptr<QObject> newDivf(int inputs = 2)
{
    std::unique_ptr<QObject> block(divfMeta()->newInstance());
    if (inputs != 2)
        block->setProperty("SwitchFNum", inputs);
    return block;
}

// Each case: prepare(n) outside the timing, then step(i) for i < n.

struct PlaceBlock {
    void prepare(int) { }
    void step(int) { delete divfMeta()->newInstance(); }
};

struct PlaceMinimalBlock {
    void prepare(int) { }
    void step(int) { delete MinimalBlock::staticMetaObject.newInstance(); }
};

struct PlaceBareObject {
    void prepare(int) { }
    void step(int) { delete InvokableObject::staticMetaObject.newInstance(); }
};

// The same placements with the block's English translation installed, as
// an editor running in English has it.
template<class Place>
struct InEnglish : Place {
    QTranslator translator;
    InEnglish()
    {
        if (translator.load(QStringLiteral(DIVF_QM_PATH)))
            QCoreApplication::installTranslator(&translator);
    }
    ~InEnglish() { QCoreApplication::removeTranslator(&translator); }
};

template<int From, int To>
struct Resize {
    std::vector<std::unique_ptr<QObject>> blocks;
    void prepare(int n)
    {
        for (int i = 0; i < n; ++i)
            blocks.push_back(newDivf(From));
    }
    void step(int i) { blocks[size_t(i)]->setProperty("SwitchFNum", To); }
};

struct PortOperations {
    std::vector<std::unique_ptr<PortOperationFloor>> holders;
    void prepare(int n)
    {
        for (int i = 0; i < n; ++i)
            holders.push_back(std::make_unique<PortOperationFloor>());
    }
    void step(int i)
    {
        const QString *names = inputNames();
        for (int k = 2; k < 32; ++k)
            holders[size_t(i)]->add(names[k]);
    }
};

struct TwoTrivialWrites {
    TrivialObject object;
    void prepare(int) { }
    void step(int)
    {
        object.setProperty("value", 32);
        object.setProperty("value", 2);
    }
};

struct ReadThroughProperty {
    std::unique_ptr<QObject> block = newDivf();
    void prepare(int) { }
    void step(int) { benchmark::DoNotOptimize(block->property("SwitchFNum").toInt()); }
};

struct ReadTrivialProperty {
    TrivialObject object;
    void prepare(int) { }
    void step(int) { benchmark::DoNotOptimize(object.property("value").toInt()); }
};

// Qt shares what it knows of a file between loaders, and the benchmark's
// own loader keeps the block's library loaded: each pass works on a
// private copy instead, read and mapped as at a host's first start.
QString privateCopy(const char *path)
{
    static QTemporaryDir dir;
    const QString copy = dir.filePath(QFileInfo(QString::fromUtf8(path)).fileName());
    if (!QFile::exists(copy))
        QFile::copy(QString::fromUtf8(path), copy);
    return copy;
}

struct DivfFile {
    static const char *path() { return DIVF_PLUGIN_PATH; }
};
struct EmptyFile {
    static const char *path() { return EMPTY_PLUGIN_PATH; }
};

template<class File>
struct Metadata {
    const QString copy = privateCopy(File::path());
    void prepare(int) { }
    void step(int)
    {
        QPluginLoader loader(copy);
        benchmark::DoNotOptimize(loader.metaData());
    }
};

// What a host does with each library at start: metadata, load, the
// palette's instance, and at the end unload.
template<class File>
struct LoadCycle {
    const QString copy = privateCopy(File::path());
    void prepare(int) { }
    void step(int)
    {
        QPluginLoader loader(copy);
        benchmark::DoNotOptimize(loader.metaData());
        loader.setLoadHints(QLibrary::LoadHints()); // unload for real each time
        benchmark::DoNotOptimize(loader.instance());
        loader.unload();
    }
};

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// A diagram of N blocks, each set to a count drawn from 2..32 (the same
// counts every run), then deleted. The minimal block gets the same ports.
struct DivfKind {
    static std::unique_ptr<QObject> make(int inputs) { return newDivf(inputs); }
};
// Placed as the division block is: newInstance(), then the count written
// through the property when it is not the initial 2.
struct MinimalKind {
    static std::unique_ptr<QObject> make(int inputs)
    {
        std::unique_ptr<QObject> block(MinimalCountBlock::staticMetaObject.newInstance());
        if (inputs != 2)
            block->setProperty("SwitchFNum", inputs);
        return block;
    }
};

// The benchmark's own bookkeeping (the vector of blocks, the counts) is
// made before the timed steps.
template<class Kind, int N>
struct Diagram {
    size_t peak = 0;
    std::vector<std::unique_ptr<QObject>> blocks;
    std::vector<int> counts;
    void prepare(int)
    {
        QRandomGenerator random(20261222);
        for (int i = 0; i < N; ++i)
            counts.push_back(random.bounded(2, 33));
        blocks.reserve(N);
    }
    void step(int)
    {
        const size_t before = heapInUse();
        for (int i = 0; i < N; ++i)
            blocks.push_back(Kind::make(counts[size_t(i)]));
        peak = heapInUse() - before;
        blocks.clear();
    }
    void report(benchmark::State &state) { state.counters["peak_MiB"] = double(peak) / (1 << 20); }
};

// Heap per block at a size, from N blocks alive at once.
template<class Kind, int Inputs>
struct Memory {
    static constexpr int N = 10000;
    double perBlock = 0;
    void prepare(int) { }
    void step(int)
    {
        std::vector<std::unique_ptr<QObject>> blocks;
        blocks.reserve(N);
        const size_t before = heapInUse();
        for (int i = 0; i < N; ++i)
            blocks.push_back(Kind::make(Inputs));
        perBlock = double(heapInUse() - before) / N;
    }
    void report(benchmark::State &state) { state.counters["bytes_per_block"] = perBlock; }
};

template<class Case, class = void>
struct HasReport : std::false_type {
};
template<class Case>
struct HasReport<Case, std::void_t<decltype(&Case::report)>> : std::true_type {
};

template<class Case>
void measure(benchmark::State &state)
{
    Case c;
    c.prepare(int(state.max_iterations));
    int i = 0;
    for (auto _ : state)
        c.step(i++);
    if constexpr (HasReport<Case>::value)
        c.report(state);
}

// Under callgrind: the instructions of n steps, dumped under the case's name.
template<class Case>
void count(const char *name, int n)
{
    Case c;
    c.prepare(n);
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < n; ++i)
        c.step(i);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(name);
}

struct Case {
    const char *name;
    void (*measure)(benchmark::State &);
    void (*count)(const char *, int);
    int iterations; // fixed, or 0 to let the library choose
    int countSteps; // steps under callgrind
    double units;   // what a step is made of: ports, blocks
};

template<class C>
Case entry(const char *name, int iterations, int countSteps, double units = 1)
{
    return {name, &measure<C>, &count<C>, iterations, countSteps, units};
}

const std::vector<Case> &cases()
{
    static const std::vector<Case> all = {
        entry<PlaceBlock>("placeBlock", 0, 2000),
        entry<PlaceMinimalBlock>("placeMinimalBlock", 0, 2000),
        entry<PlaceBareObject>("placeBareObject", 0, 2000),
        entry<InEnglish<PlaceBlock>>("placeBlock/en", 0, 2000),
        entry<InEnglish<PlaceMinimalBlock>>("placeMinimalBlock/en", 0, 2000),
        entry<Resize<2, 32>>("portsAdded/30", Prepared, 2000, 30),
        entry<Resize<32, 2>>("portsRemoved/30", Prepared, 2000, 30),
        entry<Resize<2, 4>>("portsAdded/2", Prepared, 2000, 2),
        entry<Resize<2, 8>>("portsAdded/6", Prepared, 2000, 6),
        entry<Resize<2, 16>>("portsAdded/14", Prepared, 2000, 14),
        entry<PortOperations>("portOperation", Prepared, 2000, 30),
        entry<TwoTrivialWrites>("twoTrivialWrites", 0, 2000),
        entry<ReadThroughProperty>("readProperty", 0, 2000),
        entry<ReadTrivialProperty>("readTrivialProperty", 0, 2000),
        entry<Metadata<DivfFile>>("metadata/divf", 0, 50),
        entry<Metadata<EmptyFile>>("metadata/empty", 0, 50),
        entry<LoadCycle<DivfFile>>("loadCycle/divf", 0, 50),
        entry<LoadCycle<EmptyFile>>("loadCycle/empty", 0, 50),
        entry<Diagram<DivfKind, 1000>>("diagram/divf/1000", 0, 1, 1000),
        entry<Diagram<DivfKind, 10000>>("diagram/divf/10000", 0, 1, 10000),
        entry<Diagram<DivfKind, 100000>>("diagram/divf/100000", 0, 1, 100000),
        entry<Diagram<MinimalKind, 1000>>("diagram/minimal/1000", 0, 1, 1000),
        entry<Diagram<MinimalKind, 100000>>("diagram/minimal/100000", 0, 1, 100000),
        entry<Memory<DivfKind, 2>>("memory/divf/2", 1, 1),
        entry<Memory<MinimalKind, 2>>("memory/minimal/2", 1, 1),
        entry<Memory<DivfKind, 32>>("memory/divf/32", 1, 1),
        entry<Memory<MinimalKind, 32>>("memory/minimal/32", 1, 1),
    };
    return all;
}

// measured, floor, what is compared, goal
const std::vector<Ratio> &ratios()
{
    static const std::vector<Ratio> all = {
        {"placeBlock", "placeMinimalBlock", Ratio::Time, 1.09},
        {"placeBlock/en", "placeMinimalBlock/en", Ratio::Time, 1.09},
        {"placeBlock", "placeBareObject", Ratio::Time, 0},
        {"portsAdded/30", "portOperation", Ratio::Time, 1.25},
        {"portsRemoved/30", "portOperation", Ratio::Time, 1.4},
        {"portsAdded/2", "portsAdded/30", Ratio::Time, 0},
        {"portsAdded/6", "portsAdded/30", Ratio::Time, 0},
        {"portsAdded/14", "portsAdded/30", Ratio::Time, 0},
        {"readProperty", "readTrivialProperty", Ratio::Time, 0},
        {"metadata/divf", "metadata/empty", Ratio::Time, 0},
        {"loadCycle/divf", "loadCycle/empty", Ratio::Time, 1.065},
        {"diagram/divf/100000", "diagram/divf/1000", Ratio::Time, 1.2},
        {"diagram/divf/1000", "diagram/minimal/1000", Ratio::Time, 0},
        {"diagram/divf/100000", "diagram/minimal/100000", Ratio::Time, 0},
        {"memory/divf/2", "memory/minimal/2", Ratio::Counter, 1.2, "bytes_per_block"},
        {"memory/divf/32", "memory/minimal/32", Ratio::Counter, 1.2, "bytes_per_block"},
    };
    return all;
}

std::string escaped(const std::string &name)
{
    return std::regex_replace(name, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// A filter that selects a measurement selects its floor too, so that a
// filtered run still prints its ratios.
std::string widenFilter(const std::string &filter)
{
    if (filter.empty() || filter[0] == '-')
        return filter;
    const std::regex selected(filter);
    std::vector<std::string> names;
    const auto add = [&names](const std::string &name) {
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    };
    for (const Case &c : cases()) {
        if (std::regex_search(c.name, selected))
            add(c.name);
    }
    for (const Ratio &ratio : ratios()) {
        if (std::regex_search(ratio.measured, selected) || std::regex_search(ratio.floor, selected)) {
            add(ratio.measured);
            add(ratio.floor);
        }
    }
    std::string widened;
    for (const std::string &name : names)
        widened += (widened.empty() ? "^(" : "|") + escaped(name);
    // The library appends "/iterations:N" and the like to a name.
    return widened.empty() ? filter : widened + ")(/|$)";
}

int runCounts(const std::string &filter)
{
    const std::regex selected(filter.empty() ? std::string(".") : filter);
    for (const Case &c : cases()) {
        if (std::regex_search(c.name, selected))
            c.count(c.name, c.countSteps);
    }
    return 0;
}

void listRatios()
{
    for (const Case &c : cases())
        std::printf("case %s %d %g\n", c.name, c.countSteps, c.units);
    for (const Ratio &ratio : ratios()) {
        if (ratio.kind == Ratio::Time)
            std::printf("ratio %s %s %g\n", ratio.measured.c_str(), ratio.floor.c_str(), ratio.goal);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // The heap keeps what a diagram freed for the next one, as in an editor
    // that has been running a while; otherwise the large diagrams would
    // measure the kernel's first touch of fresh pages at every repetition.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    QCoreApplication app(argc, argv);
    if (!divfLoader().instance()) {
        std::fprintf(stderr, "cannot load %s: %s\n", DIVF_PLUGIN_PATH, qPrintable(divfLoader().errorString()));
        return 1;
    }

    // Our own options, then the library's with defaults that make ratios
    // stable: repetitions, in random order.
    std::vector<std::string> arguments(argv, argv + argc);
    std::string filter;
    std::string colour = "auto";
    bool countMode = false;
    bool repetitionsGiven = false;
    for (auto it = arguments.begin() + 1; it != arguments.end();) {
        if (*it == "--callgrind") {
            countMode = true;
            it = arguments.erase(it);
            continue;
        }
        if (*it == "--list-ratios") {
            listRatios();
            return 0;
        }
        if (it->rfind("--benchmark_filter=", 0) == 0)
            filter = it->substr(std::strlen("--benchmark_filter="));
        if (it->rfind("--benchmark_color=", 0) == 0)
            colour = it->substr(std::strlen("--benchmark_color="));
        if (it->rfind("--benchmark_repetitions=", 0) == 0)
            repetitionsGiven = true;
        ++it;
    }
    if (countMode)
        return runCounts(filter);

    for (auto &argument : arguments) {
        if (argument.rfind("--benchmark_filter=", 0) == 0)
            argument = "--benchmark_filter=" + widenFilter(filter);
    }
    if (!repetitionsGiven) {
        arguments.push_back("--benchmark_repetitions=9");
        arguments.push_back("--benchmark_enable_random_interleaving=true");
        arguments.push_back("--benchmark_min_time=0.05");
    }
    std::vector<char *> pointers;
    for (std::string &argument : arguments)
        pointers.push_back(argument.data());
    int count = int(pointers.size());
    benchmark::Initialize(&count, pointers.data());
    if (benchmark::ReportUnrecognizedArguments(count, pointers.data()))
        return 1;

    for (const Case &c : cases()) {
        auto *registered = benchmark::RegisterBenchmark(c.name, c.measure);
        if (c.iterations)
            registered->Iterations(c.iterations);
        if (std::strncmp(c.name, "load", 4) == 0 || std::strncmp(c.name, "metadata", 8) == 0)
            registered->Unit(benchmark::kMicrosecond);
        if (c.iterations == 1 || std::strncmp(c.name, "diagram", 7) == 0)
            registered->Unit(benchmark::kMillisecond);
    }

    const bool colourOn = colour == "true" || colour == "yes" || colour == "1"
        || ((colour == "auto") && isatty(STDOUT_FILENO));
    RatioReporter reporter(colourOn);
    for (const Case &c : cases())
        reporter.setUnits(c.name, c.units);
    for (const Ratio &ratio : ratios())
        reporter.addRatio(ratio);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}

// SPDX-License-Identifier: BSD-3-Clause
// Costs of the division block beside the floors that Qt itself sets.
// Build with the project, run build/bench/bench_divf.

#include "ratioreporter.h"
#include "trivialobject.h"

#include <cblock.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QVariant>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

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

void placeBlock(benchmark::State &state)
{
    const QMetaObject *meta = divfMeta();
    for (auto _ : state)
        delete meta->newInstance();
}

void placeBareObject(benchmark::State &state)
{
    const QString title = QStringLiteral("除(A)");
    for (auto _ : state) {
        auto *object = new QObject;
        object->setProperty("_ShowName", title);
        object->setProperty("_ValueEditType_SwitchFNum", 1);
        delete object;
    }
}

void resize2to32to2(benchmark::State &state)
{
    std::unique_ptr<QObject> block(divfMeta()->newInstance());
    for (auto _ : state) {
        block->setProperty("SwitchFNum", 32);
        block->setProperty("SwitchFNum", 2);
    }
    // 30 ports added and 30 removed per iteration.
    state.counters["per_port_ns"] = benchmark::Counter(double(state.iterations()) * 60,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void twoTrivialWrites(benchmark::State &state)
{
    TrivialObject object;
    for (auto _ : state) {
        object.setProperty("value", 32);
        object.setProperty("value", 2);
    }
}

void readThroughProperty(benchmark::State &state)
{
    std::unique_ptr<QObject> block(divfMeta()->newInstance());
    for (auto _ : state)
        benchmark::DoNotOptimize(block->property("SwitchFNum").toInt());
}

void readTrivialProperty(benchmark::State &state)
{
    TrivialObject object;
    for (auto _ : state)
        benchmark::DoNotOptimize(object.property("value").toInt());
}

// The getter itself, reached through the block's meta-object without the
// name lookup and QVariant of QObject::property.
void readThroughGetter(benchmark::State &state)
{
    std::unique_ptr<QObject> block(divfMeta()->newInstance());
    const int index = block->metaObject()->indexOfProperty("SwitchFNum");
    for (auto _ : state) {
        int value = 0;
        void *argv[] = {&value};
        QMetaObject::metacall(block.get(), QMetaObject::ReadProperty, index, argv);
        benchmark::DoNotOptimize(value);
    }
}

// The loader keeps the library it serves the blocks from loaded, and Qt
// shares what it knows of a file between loaders; metadata and loading are
// measured on private copies of both plug-ins instead, so that each pass
// reads and maps a file as a host's first start does.
QString privateCopy(const char *path)
{
    static QTemporaryDir dir;
    const QString copy = dir.filePath(QFileInfo(QString::fromUtf8(path)).fileName());
    if (!QFile::exists(copy))
        QFile::copy(QString::fromUtf8(path), copy);
    return copy;
}

void metadata(benchmark::State &state, const char *path)
{
    const QString copy = privateCopy(path);
    for (auto _ : state) {
        QPluginLoader loader(copy);
        benchmark::DoNotOptimize(loader.metaData());
    }
}

void loadAndInstance(benchmark::State &state, const char *path)
{
    const QString copy = privateCopy(path);
    for (auto _ : state) {
        QPluginLoader loader(copy);
        loader.setLoadHints(QLibrary::LoadHints()); // unload for real each time
        benchmark::DoNotOptimize(loader.instance());
        loader.unload();
    }
}

} // namespace

BENCHMARK(placeBlock);
BENCHMARK(placeBareObject);
BENCHMARK(resize2to32to2);
BENCHMARK(twoTrivialWrites);
BENCHMARK(readThroughProperty);
BENCHMARK(readTrivialProperty);
BENCHMARK(readThroughGetter);
BENCHMARK_CAPTURE(metadata, divf, DIVF_PLUGIN_PATH);
BENCHMARK_CAPTURE(metadata, empty, EMPTY_PLUGIN_PATH);
BENCHMARK_CAPTURE(loadAndInstance, divf, DIVF_PLUGIN_PATH)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(loadAndInstance, empty, EMPTY_PLUGIN_PATH)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!divfLoader().instance()) {
        std::fprintf(stderr, "cannot load %s: %s\n", DIVF_PLUGIN_PATH, qPrintable(divfLoader().errorString()));
        return 1;
    }

    RatioReporter reporter;
    reporter.addRatio("placeBlock", "placeBareObject");
    reporter.addRatio("resize2to32to2", "twoTrivialWrites");
    reporter.addRatio("readThroughProperty", "readTrivialProperty");
    reporter.addRatio("readThroughProperty", "readThroughGetter");
    reporter.addRatio("metadata/divf", "metadata/empty");
    reporter.addRatio("loadAndInstance/divf", "loadAndInstance/empty");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}

// SPDX-License-Identifier: BSD-3-Clause
// One scan of a running diagram beside the least that scan can cost: a
// chain of division blocks of 2 to 32 inputs (a fixed seed), each block's
// I1 fed by the block before, its other inputs by one constant, run by the
// host's runtime with the division block's runtime library; and a plain
// loop making the same divisions in the same order over arrays. Ratios are
// per block. Build with the project, run build/bench/bench_runtime.

#include "hostlibraries.h"
#include "ratioreporter.h"

#include <libraries/blocklibraries.h>
#include <model/diagram.h>
#include <runtime/runtime.h>
#include <runtime/runtimelibraries.h>

#include <QGuiApplication>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

using BenchHost::libraries;
using BenchHost::runtimes;

constexpr float Divisor = 1.0001f;

// The inputs of each block, as the chain has them.
std::vector<int> counts(int n)
{
    QRandomGenerator random(20261225);
    std::vector<int> inputs(static_cast<std::size_t>(n));
    for (int &count : inputs)
        count = int(random.bounded(2, 33));
    return inputs;
}

struct Chain {
    Diagram diagram{&libraries()};
    std::unique_ptr<Runtime> runtime;
};

// Made once for each size: a chain of 100,000 blocks has 1.7 million wires.
Chain &chain(int n)
{
    static std::map<int, std::unique_ptr<Chain>> made;
    std::unique_ptr<Chain> &chain = made[n];
    if (chain)
        return *chain;
    chain = std::make_unique<Chain>();
    Diagram &diagram = chain->diagram;
    auto start = diagram.makeElement(DiagramElement::InVariable, QStringLiteral("1000.0"), QPointF(-200, 0));
    const ElementId first = start->id;
    diagram.insertElement(std::move(start));
    auto constant = diagram.makeElement(DiagramElement::InVariable, QString::number(double(Divisor), 'g', 9),
                                        QPointF(-200, 100));
    const ElementId divisor = constant->id;
    diagram.insertElement(std::move(constant));
    PortRef previous{first, QString()};
    const std::vector<int> inputs = counts(n);
    for (int i = 0; i < n; ++i) {
        auto element = diagram.makeBlock(QStringLiteral("divf"), QPointF((i % 100) * 200.0, (i / 100) * 700.0));
        const ElementId id = element->id;
        if (inputs[std::size_t(i)] != 2)
            element->block->setProperty("SwitchFNum", inputs[std::size_t(i)]);
        diagram.insertElement(std::move(element));
        diagram.addWire({previous, {id, QStringLiteral("I1")}});
        for (int k = 2; k <= inputs[std::size_t(i)]; ++k)
            diagram.addWire({{divisor, QString()}, {id, QStringLiteral("I%1").arg(k)}});
        previous = {id, QStringLiteral("O1")};
    }
    chain->runtime = std::make_unique<Runtime>(diagram, runtimes());
    chain->runtime->cycle(); // made ready outside the timing
    return *chain;
}

void scanCase(benchmark::State &state)
{
    Runtime &runtime = *chain(int(state.range(0))).runtime;
    for (auto _ : state)
        runtime.cycle();
}

// The same divisions in the same order, each block's inputs read from an
// array as the runtime reads its values.
void floorCase(benchmark::State &state)
{
    const std::vector<int> inputs = counts(int(state.range(0)));
    std::vector<float> values(inputs.size() + 2, Divisor);
    values[0] = 1000.0f;
    for (auto _ : state) {
        float carried = values[0];
        for (std::size_t b = 0; b < inputs.size(); ++b) {
            float quotient = carried;
            for (int k = 1; k < inputs[b]; ++k)
                quotient /= values[1];
            values[b + 2] = quotient;
            carried = quotient;
        }
        benchmark::DoNotOptimize(values.data());
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (libraries().types().empty() || !runtimes().find(QStringLiteral("divf"))) {
        std::fprintf(stderr, "cannot load %s or the runtime library in %s\n", DIVF_PLUGIN_PATH, FBD_RUNTIME_DIR);
        return 1;
    }
    initializeBenchmark(argc, argv);

    RatioReporter reporter(isatty(STDOUT_FILENO));
    for (const int n : {1000, 10000, 100000}) {
        const std::string size = std::to_string(n);
        benchmark::RegisterBenchmark(("scan/runtime/" + size).c_str(), scanCase)
            ->Arg(n)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("scan/floor/" + size).c_str(), floorCase)
            ->Arg(n)
            ->Unit(benchmark::kMicrosecond);
        reporter.setUnits("scan/runtime/" + size, n);
        reporter.setUnits("scan/floor/" + size, n);
        reporter.addRatio({"scan/runtime/" + size, "scan/floor/" + size, Ratio::Time, 1.5});
    }
    reporter.addRatio({"scan/runtime/100000", "scan/runtime/1000", Ratio::Time, 1.1});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}

// SPDX-License-Identifier: BSD-3-Clause
#include "ratioreporter.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// Gathers the CPU time and the counters of single benchmark runs and prints them as ratios to the
// floors registered with addRatio. ReportRuns files each value under the benchmark's function
// name, a counter under "name#counter", and hands on to the console just the aggregates and the
// runs made once. printRatios takes medians and quartiles from those lists, so it belongs after
// the runs. setUnits belongs before them, because a time is divided by its units as the run
// arrives.
double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    // The position may fall between two sorted values: with four values and q 0.25 it is 0.75,
    // three quarters of the way from the first to the second. The list must not be empty, or
    // size() - 1 wraps round.
    const double at = q * double(values.size() - 1);
    const size_t below = size_t(at);
    const size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - double(below));
}

} // namespace

void initializeBenchmark(int argc, char **argv, int repetitions)
{
    std::vector<std::string> arguments(argv, argv + argc);
    bool given = false;
    for (const std::string &argument : arguments)
        given = given || argument.rfind("--benchmark_repetitions=", 0) == 0;
    // The repetitions flag alone decides: a command line that has it gets neither addition, so
    // random interleaving is then up to the caller too.
    if (!given) {
        arguments.push_back("--benchmark_repetitions=" + std::to_string(repetitions));
        arguments.push_back("--benchmark_enable_random_interleaving=true");
    }
    // Google Benchmark keeps pointers into them.
    static std::vector<std::string> kept;
    kept = arguments;
    static std::vector<char *> pointers;
    pointers.clear();
    for (std::string &argument : kept)
        pointers.push_back(argument.data());
    // Initialize takes the flags it knows out of this count and this list; the caller's argc and
    // argv stay as they were.
    int count = int(pointers.size());
    benchmark::Initialize(&count, pointers.data());
}

RatioReporter::RatioReporter(bool colour)
    : ConsoleReporter(colour ? OO_ColorTabular : OO_Tabular)
{
}

void RatioReporter::setUnits(const std::string &name, double units)
{
    m_units[name] = units;
}

void RatioReporter::addRatio(const Ratio &ratio)
{
    m_ratios.push_back(ratio);
}

void RatioReporter::ReportRuns(const std::vector<Run> &runs)
{
    std::vector<Run> shown;
    for (const Run &run : runs) {
        if (run.run_type == Run::RT_Aggregate) {
            shown.push_back(run);
            continue;
        }
        const std::string name = run.run_name.function_name;
        const auto units = m_units.find(name);
        const double perUnit = units == m_units.end() ? 1.0 : units->second;
        // Times are brought to nanoseconds, since each benchmark may report in its own unit: 2.5
        // microseconds for 10 units are stored as 2.5 * 1e3 / 10 = 250.
        const double multiplier = run.time_unit == benchmark::kNanosecond ? 1.0
            : run.time_unit == benchmark::kMicrosecond                    ? 1e3
            : run.time_unit == benchmark::kMillisecond                    ? 1e6
                                                                          : 1e9;
        m_values[name].push_back(run.GetAdjustedCPUTime() * multiplier / perUnit);
        // Counters are stored as reported, without the division by units.
        for (const auto &[counter, value] : run.counters)
            m_values[name + "#" + counter].push_back(value);
        if (run.repetitions <= 1)
            shown.push_back(run);
    }
    if (!shown.empty())
        ConsoleReporter::ReportRuns(shown);
}

void RatioReporter::printRatios() const
{
    bool header = false;
    for (const Ratio &ratio : m_ratios) {
        const std::string suffix = ratio.kind == Ratio::Counter ? "#" + ratio.counter : std::string();
        const auto m = m_values.find(ratio.measured + suffix);
        const auto f = m_values.find(ratio.floor + suffix);
        if (m == m_values.end() || f == m_values.end())
            continue;
        if (!header) {
            std::printf("\nRatios to the floors (%s per unit, median of %zu repetitions; %u cores)\n",
                        suffix.empty() ? "CPU time" : "value", m->second.size(),
                        std::thread::hardware_concurrency());
            std::printf("  %-22s %12s   %-24s %12s   %6s  %s\n", "measured", "", "floor", "", "ratio", "spread");
            header = true;
        }
        // Each repetition of one is set against each of the other, so 5 and 5 give up to 25
        // ratios, whose quartiles are the spread printed.
        std::vector<double> pairs;
        for (double a : m->second)
            for (double b : f->second)
                if (b > 0)
                    pairs.push_back(a / b);
        const double measured = quantile(m->second, 0.5);
        const double floor = quantile(f->second, 0.5);
        if (floor <= 0 || pairs.empty())
            continue;
        const double value = measured / floor;
        const char *unit = ratio.kind == Ratio::Counter ? "B" : "ns";
        std::printf("  %-22s %9.1f %-2s / %-24s %9.1f %-2s = %6.3f  (%5.3f-%5.3f)\n", ratio.measured.c_str(),
                    measured, unit, ratio.floor.c_str(), floor, unit, value, quantile(pairs, 0.25),
                    quantile(pairs, 0.75));
    }
}

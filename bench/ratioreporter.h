// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Google Benchmark's command line, with `repetitions` in random order
// unless the command line gives its own: how the figures in
// docs/benchmarks.md are made.
void initializeBenchmark(int argc, char **argv, int repetitions = 5);

// One measurement beside its floor, and the goal docs/benchmarks.md sets for
// their ratio (0: none); the report prints the ratio, not a verdict.
struct Ratio {
    enum Kind { Time, Counter };
    std::string measured;
    std::string floor;
    Kind kind;
    double goal;
    std::string counter = {};
};

// The console report (aggregates only when there are repetitions), then
// each measurement as a ratio to its floor: the ratio of the medians over
// the repetitions, with the spread of the ratios between repetitions.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    explicit RatioReporter(bool colour);

    // A step of `name` is made of `units` ports or blocks; ratios are per unit.
    void setUnits(const std::string &name, double units);
    void addRatio(const Ratio &ratio);
    void ReportRuns(const std::vector<Run> &runs) override;
    void printRatios() const;

private:
    std::map<std::string, double> m_units;
    std::map<std::string, std::vector<double>> m_values;
    std::vector<Ratio> m_ratios;
};

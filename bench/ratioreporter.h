// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// The console report, then each measurement as a ratio to its floor.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void addRatio(const std::string &measured, const std::string &floor);
    void ReportRuns(const std::vector<Run> &runs) override;
    void printRatios() const;

private:
    std::map<std::string, double> m_nanoseconds;
    std::vector<std::pair<std::string, std::string>> m_ratios;
};

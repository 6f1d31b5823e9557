// SPDX-License-Identifier: BSD-3-Clause
#include "ratioreporter.h"

#include <cstdio>
#include <thread>

void RatioReporter::addRatio(const std::string &measured, const std::string &floor)
{
    m_ratios.emplace_back(measured, floor);
}

void RatioReporter::ReportRuns(const std::vector<Run> &runs)
{
    for (const Run &run : runs) {
        if (run.run_type == Run::RT_Iteration)
            m_nanoseconds[run.benchmark_name()] = run.GetAdjustedCPUTime()
                * (run.time_unit == benchmark::kNanosecond ? 1.0 : 1000.0);
    }
    ConsoleReporter::ReportRuns(runs);
}

void RatioReporter::printRatios() const
{
    std::printf("\nRatios to Qt's floor (CPU time, %u cores)\n", std::thread::hardware_concurrency());
    for (const auto &[measured, floor] : m_ratios) {
        const auto m = m_nanoseconds.find(measured);
        const auto f = m_nanoseconds.find(floor);
        if (m == m_nanoseconds.end() || f == m_nanoseconds.end() || f->second <= 0)
            continue;
        std::printf("  %-32s %10.1f ns  / %-34s %10.1f ns  = %6.2f\n", measured.c_str(), m->second, floor.c_str(),
                    f->second, m->second / f->second);
    }
}

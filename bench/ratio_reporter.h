#pragma once

// The console report of a bench, keeping each benchmark's time per iteration so the ratios to
// the floors can be printed after the table.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace quillbox::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Wall time where the work spreads over threads (the benchmark asked for real
            // time), else the thread's CPU time (steadier on a shared machine).
            const std::string name = run.benchmark_name();
            const bool wall = name.find("/real_time") != std::string::npos;
            const double seconds = wall ? run.real_accumulated_time : run.cpu_accumulated_time;
            m_nanos[name.substr(0, name.find('/'))] =
                seconds / double(std::max<benchmark::IterationCount>(1, run.iterations)) * 1e9;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The time per iteration of a benchmark that ran, in nanoseconds (0 when it did not run).
    double nanos(const std::string& name) const {
        const auto found = m_nanos.find(name);
        return found == m_nanos.end() ? 0 : found->second;
    }

    // "what   ratio x   (target ...)" for benchmark `a` over benchmark `b`, when both ran.
    void ratio(const std::string& what, const std::string& a, const std::string& b,
               const char* target) const {
        const auto ours = m_nanos.find(a);
        const auto floor = m_nanos.find(b);
        if (ours == m_nanos.end() || floor == m_nanos.end() || floor->second == 0)
            return;
        std::printf("  %-58s %6.2f x   (target %s)\n", what.c_str(), ours->second / floor->second,
                    target);
    }

private:
    std::map<std::string, double> m_nanos;
};

} // namespace quillbox::bench

// Runs the registered benchmarks and then prints, for each pair named "X/layers" and "X/baseline",
// the ratio of their times per iteration: CPU time (steady on a shared machine) and real time.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

struct RatioReporter : benchmark::ConsoleReporter {
  std::map<std::string, std::pair<double, double>> times;  // cpu, real
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        times[r.benchmark_name()] = {r.GetAdjustedCPUTime(), r.GetAdjustedRealTime()};
  }
  void print_ratios() const {
    for (const auto& [name, t] : times) {
      auto at = name.find("/layers");
      if (at == std::string::npos) continue;
      std::string base = name.substr(0, at) + "/baseline" + name.substr(at + 7);
      auto it = times.find(base);
      if (it == times.end() || it->second.first <= 0 || it->second.second <= 0) continue;
      const auto& b = it->second;
      std::printf("ratio %-36s cpu %.2f (layers %.1f, baseline %.1f)  real %.2f\n",
                  (name.substr(0, at) + name.substr(at + 7)).c_str(), t.first / b.first, t.first,
                  b.first, t.second / b.second);
    }
  }
};

inline int run_with_ratios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  rep.print_ratios();
  benchmark::Shutdown();
  return 0;
}

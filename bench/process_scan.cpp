// One scan of the running processes, as the focus cache makes twice a second
// and the monitor every few seconds: the ids from /proc and each process's
// name. Names already known are kept, so a steady scan reads little.
#include <benchmark/benchmark.h>

#include "game/processes.h"

namespace {

void BM_ListProcesses(benchmark::State& state) {
  size_t count = 0;
  for (auto _ : state) count = vk::processes::list_processes().size();
  state.counters["processes"] = static_cast<double>(count);
}
BENCHMARK(BM_ListProcesses)->Unit(benchmark::kMillisecond);

}  // namespace

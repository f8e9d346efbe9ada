#include "lowlight/engine/parallel_rows.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace lowlight {

void ParallelRows(int count, int grain, int threads, RowWork work) {
  if (count <= 0) return;
  grain = std::max(grain, 1);
  const int chunks = (count + grain - 1) / grain;
  threads = std::clamp(std::min(threads, chunks), 1, kMaxThreads);
  std::atomic<int> next{0};
  auto run = [&](int worker) {
    for (int chunk = next++; chunk < chunks; chunk = next++) {
      const int begin = chunk * grain;
      work(begin, std::min(count, begin + grain), worker);
    }
  };
  // Empty thread objects allocate nothing.
  std::thread helpers[kMaxThreads - 1];
  int started = 0;
  // A thread the system refuses (no memory for its state or its stack)
  // only means fewer workers: the chunks left over are taken by the ones
  // that run.
  try {
    for (int worker = 1; worker < threads; ++worker) {
      helpers[started] = std::thread(run, worker);
      ++started;
    }
  } catch (...) {
  }
  run(0);
  for (int helper = 0; helper < started; ++helper) helpers[helper].join();
}

}  // namespace lowlight

#include "lowlight/engine/parallel_rows.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace lowlight {

void ParallelRows(int count, int grain, int threads,
                  const std::function<void(int begin, int end, int worker)>& work) {
  if (count <= 0) return;
  grain = std::max(grain, 1);
  const int chunks = (count + grain - 1) / grain;
  threads = std::max(1, std::min(threads, chunks));
  std::atomic<int> next{0};
  auto run = [&](int worker) {
    for (int chunk = next++; chunk < chunks; chunk = next++) {
      const int begin = chunk * grain;
      work(begin, std::min(count, begin + grain), worker);
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<size_t>(threads - 1));
  // A thread the system refuses only means fewer workers: the chunks left
  // over are taken by the ones that run.
  try {
    for (int worker = 1; worker < threads; ++worker) helpers.emplace_back(run, worker);
  } catch (...) {
  }
  run(0);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace lowlight

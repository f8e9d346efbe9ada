// Lets the threads of a concurrency test start their calls together.
#pragma once

#include <atomic>
#include <thread>

namespace vek::test {

// Every thread waits here until all are ready, so that their calls overlap.
class StartLine {
 public:
  explicit StartLine(int threads) : waiting_(threads) {}
  void Arrive() {
    waiting_.fetch_sub(1);
    while (waiting_.load() > 0) std::this_thread::yield();
  }

 private:
  std::atomic<int> waiting_;
};

}  // namespace vek::test

// The countdown behind the fault builds' allocation switches (test builds
// of a library only): the allocation numbered by the last Arm call,
// counting from that call, is refused.
#pragma once

#include <atomic>

namespace vek::test {

class AllocationCountdown {
 public:
  // number 1 fails the next allocation, 2 the one after it; 0 or less fails
  // none. Returns whether the previously armed failure was never reached.
  bool Arm(long number) noexcept {
    return remaining_.exchange(number > 0 ? number - 1 : -1) >= 0;
  }
  // Called once per allocation: whether this one is to be refused.
  bool Fails() noexcept {
    long remaining = remaining_.load();
    while (remaining >= 0 && !remaining_.compare_exchange_weak(remaining, remaining - 1)) {
    }
    return remaining == 0;
  }

 private:
  std::atomic<long> remaining_{-1};
};

}  // namespace vek::test

// The library's own global allocation functions. Every object of the
// library starts zero-filled, and exhaustion gives null instead of an
// exception, so every creation checks for null (the library is built with
// -fcheck-new). The library binds these to itself (-Bsymbolic-functions):
// they serve only its own objects and never become the host's allocator.
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(VEK_ALLOCATION_FAULTS)
#include "allocation_countdown.h"
#endif

namespace {

constexpr std::size_t kAllocationAlignment = 8;

#if defined(VEK_ALLOCATION_FAULTS)
// Test builds only (never the shipped library).
vek::test::AllocationCountdown g_allocationFailure;

bool InjectedFailure() noexcept { return g_allocationFailure.Fails(); }
#else
constexpr bool InjectedFailure() noexcept { return false; }
#endif

void* AllocateZeroFilled(std::size_t size) noexcept {
  if (size == 0 || InjectedFailure()) {
    return nullptr;
  }
  void* memory = nullptr;
  if (posix_memalign(&memory, kAllocationAlignment, size) != 0) {
    return nullptr;
  }
  std::memset(memory, 0, size);
  return memory;
}

}  // namespace

void* operator new(std::size_t size) { return AllocateZeroFilled(size); }
void* operator new[](std::size_t size) { return AllocateZeroFilled(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateZeroFilled(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateZeroFilled(size);
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

#if defined(VEK_ALLOCATION_FAULTS)
// See AllocationCountdown::Arm.
extern "C" __attribute__((visibility("default"))) bool VekFailAllocation(long number) noexcept {
  return g_allocationFailure.Arm(number);
}
#endif

// Global allocation functions of the low-light library's fault build
// (build/lib/lowlight/faults/, tests only): every allocation the library and
// its engine make is counted, and the one armed by
// LowLightShotFailAllocation is refused as the system would refuse it: null
// from the nothrow forms, std::bad_alloc from the others. The library binds
// these to itself (-Bsymbolic-functions), so only its own memory is counted.
#include <cstdlib>
#include <new>

#include "allocation_countdown.h"

namespace {

vek::test::AllocationCountdown g_allocationFailure;

bool InjectedFailure() noexcept { return g_allocationFailure.Fails(); }

void* Allocate(std::size_t size) noexcept {
  return InjectedFailure() ? nullptr : std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  if (InjectedFailure()) return nullptr;
  const auto align = static_cast<std::size_t>(alignment);
  void* memory = nullptr;
  return posix_memalign(&memory, align < sizeof(void*) ? sizeof(void*) : align,
                        size == 0 ? 1 : size) == 0
             ? memory
             : nullptr;
}

void* OrThrow(void* memory) {
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

}  // namespace

void* operator new(std::size_t size) { return OrThrow(Allocate(size)); }
void* operator new[](std::size_t size) { return OrThrow(Allocate(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return OrThrow(AllocateAligned(size, alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return OrThrow(AllocateAligned(size, alignment));
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }

// See AllocationCountdown::Arm.
extern "C" __attribute__((visibility("default"))) bool LowLightShotFailAllocation(
    long number) noexcept {
  return g_allocationFailure.Arm(number);
}

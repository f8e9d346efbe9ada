/*
 * Replaces the global operator new and delete with versions built on malloc and free, where the
 * forms of new defined here add one to a shared atomic count per request, even for a request that
 * then fails.
 */
#include "counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<int> g_allocations{0};

void* CountedAllocate(std::size_t size) {
  g_allocations++;
  // malloc may return null for size 0, which operator new would report as bad_alloc, so one byte
  // is requested.
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

int vek::test::AllocationCount() { return g_allocations.load(); }

void* operator new(std::size_t size) {
  void* memory = CountedAllocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAllocate(size);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

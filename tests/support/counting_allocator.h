// A test program that adds counting_allocator.cpp to its sources replaces
// its global operator new and delete with ones that count every allocation
// made through them: its own, and those of any loaded library that shares
// the program's allocator.
#pragma once

namespace vek::test {

// Allocations made through this program's operator new so far.
int AllocationCount();

}  // namespace vek::test

// The node library's own allocation functions: what they hand out, and that
// they serve only the library even though this host program has its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "counting_allocator.h"
#include "hostinterface/node_callback_table.h"
#include "host/shared_library.h"

// The library's allocation functions answer exhaustion with null on
// purpose; under AddressSanitizer its allocator must do the same instead of
// stopping the program.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

// A host service table that allocates nothing: every tag resolves, the
// camera faces front, there is no camera configuration.
uint32_t g_lensFacing = 1;
// Gives every tag the same base without looking at the names, which is enough for creation to go
// on.
VekResult ResolveTag(VekVendorTagBaseInfo* info) {
  info->vendorTagBase = 0x80000000;
  return VekResultSuccess;
}
// Answers the first entry only. Any tag but the lens facing gets success with null data, the way a
// host reports a value that is not there.
VekResult ReadMetadata(MetadataAccessInfo* info) {
  const bool lensFacing = info->tagList[0] == 0x70080005;
  info->entries[0].data = lensFacing ? &g_lensFacing : nullptr;
  return VekResultSuccess;
}
VekResult CameraId(void*, uint32_t* cameraId) {
  *cameraId = 0;
  return VekResultSuccess;
}

// Looks the library's allocation functions up by their mangled names, because a new expression in
// this program would use the program's own operator new. The names spell size_t as unsigned long
// (the m), so they fit 64-bit targets.
class NodeAllocator : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    library_ = vek::host::SharedLibrary::Open(vek::host::BuiltLibraryPath("com.ferol.node.mfnr.so"),
                                            &error);
    ASSERT_NE(library_, nullptr) << error;
    allocate_ = library_->FunctionNamed<void* (*)(std::size_t)>("_Znwm");
    allocateArray_ = library_->FunctionNamed<void* (*)(std::size_t)>("_Znam");
    allocateNothrow_ = library_->FunctionNamed<void* (*)(std::size_t, const std::nothrow_t&)>(
        "_ZnwmRKSt9nothrow_t");
    release_ = library_->FunctionNamed<void (*)(void*)>("_ZdlPv");
    releaseArray_ = library_->FunctionNamed<void (*)(void*)>("_ZdaPv");
    releaseSized_ = library_->FunctionNamed<void (*)(void*, std::size_t)>("_ZdlPvm");
    ASSERT_TRUE(allocate_ && allocateArray_ && allocateNothrow_ && release_ && releaseArray_ &&
                releaseSized_);
  }
  // Held for the whole test, since the function pointers below lead into the library's code.
  std::unique_ptr<vek::host::SharedLibrary> library_;
  void* (*allocate_)(std::size_t) = nullptr;
  void* (*allocateArray_)(std::size_t) = nullptr;
  void* (*allocateNothrow_)(std::size_t, const std::nothrow_t&) = nullptr;
  void (*release_)(void*) = nullptr;
  void (*releaseArray_)(void*) = nullptr;
  void (*releaseSized_)(void*, std::size_t) = nullptr;
};

bool AllZero(const void* memory, std::size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(memory);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST_F(NodeAllocator, HandsOutZeroFilledEightByteAlignedMemory) {
  for (std::size_t size : {1u, 7u, 8u, 24u, 832u, 65536u}) {
    for (int round = 0; round < 2; ++round) {
      // The second round likely reuses the first round's dirtied block.
      for (auto* allocate : {allocate_, allocateArray_}) {
        void* memory = allocate(size);
        ASSERT_NE(memory, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % 8, 0u) << size;
        EXPECT_TRUE(AllZero(memory, size)) << size;
        // Dirties the block before its release, so memory that is reused without being cleared
        // fails the zero check in the next round.
        std::memset(memory, 0xEE, size);
        // Releases with the function that matches the allocation: delete for new, delete[] for
        // new[].
        allocate == allocate_ ? release_(memory) : releaseArray_(memory);
      }
      void* memory = allocateNothrow_(size, std::nothrow);
      ASSERT_NE(memory, nullptr);
      EXPECT_TRUE(AllZero(memory, size)) << size;
      std::memset(memory, 0xEE, size);
      releaseSized_(memory, size);
    }
  }
}

TEST_F(NodeAllocator, NothingOrTooMuchGivesNullAndNullIsReleasedQuietly) {
  // Differs from the standard operator new, which returns a non-null pointer for size zero and
  // throws when memory runs out. Library code cannot rely on an exception and has to check for
  // null.
  EXPECT_EQ(allocate_(0), nullptr);
  EXPECT_EQ(allocateArray_(0), nullptr);
  EXPECT_EQ(allocateNothrow_(0, std::nothrow), nullptr);
  // Half the address range is more than any allocator can supply, yet it leaves room to add a
  // header or padding without wrapping.
  const std::size_t tooMuch = SIZE_MAX / 2;
  EXPECT_EQ(allocate_(tooMuch), nullptr);
  EXPECT_EQ(allocateArray_(tooMuch), nullptr);
  release_(nullptr);
  releaseArray_(nullptr);
  releaseSized_(nullptr, 16);
}

TEST_F(NodeAllocator, NodeLifecycleNeverUsesTheHostAllocator) {
  auto entry = library_->FunctionNamed<VekNodeEntryFn>("VekNodeEntry");
  ASSERT_NE(entry, nullptr);
  VekNodeCallbackTable table{};
  table.size = sizeof(table);
  // The entry function fills the callback table, so create and destroy can be used only after it,
  // and the host services have to be registered before create.
  entry(&table);
  ASSERT_NE(table.create, nullptr);
  VekNodeInterface services{};
  services.getVendorTagBase = &ResolveTag;
  services.getMetadata = &ReadMetadata;
  services.getCameraId = &CameraId;
  ASSERT_EQ(table.setNodeInterface(&services), VekResultSuccess);

  // Taken after loading and registration, so the difference covers creation and destruction alone.
  const int before = vek::test::AllocationCount();
  VekNodeCreateInfo create{};
  create.size = sizeof(create);
  const VekResult created = table.create(&create);
  VekNodedestroyInfo destroy{16, {}, create.nodeHandle};
  const VekResult destroyed = table.destroy(&destroy);
  // Both counts are read before the first expectation below, because a failing gtest check
  // allocates its message in this program and would distort the result.
  const int after = vek::test::AllocationCount();

  EXPECT_EQ(created, VekResultSuccess);
  EXPECT_NE(create.nodeHandle, nullptr);
  EXPECT_EQ(destroyed, VekResultSuccess);
  EXPECT_EQ(after, before) << "the node allocated through the host program's operator new";
  // The counter itself works.
  void* volatile probe = ::operator new(sizeof(int));
  ::operator delete(probe);
  // The probe was released again, yet the count stays one higher: it counts allocations, not live
  // blocks. Without this check, a counter that never moved would also pass the comparison above.
  EXPECT_EQ(vek::test::AllocationCount(), after + 1);
}

}  // namespace

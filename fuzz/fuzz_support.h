// What the fuzz targets share: a check that stops the run with a message,
// host records framed by canary bytes, quiet logs and an independent CRC-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "host/node_host.h"

namespace vek::fuzz {

// A broken promise is a finding: print it and abort, so that libFuzzer keeps
// the input.
[[noreturn]] void Fail(const char* file, int line, const char* condition);
#define VEK_FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::vek::fuzz::Fail(__FILE__, __LINE__, #condition))

// Sends the Android log and VekLog lines nowhere: the targets check records
// and results, and a log line per call would dominate the run time.
void SilenceLogs();

// Opens a built node library by file name and calls its entry, as the
// pipeline host does once per process; fails the run when it cannot.
std::unique_ptr<vek::host::NodeLibrary> LoadEnteredNode(const char* fileName);

// A host-owned region of `size` bytes between two canary zones, the whole
// region pre-filled with `fill`. A library may write only inside the region;
// Intact() tells whether both canary zones still hold their pattern.
class Guarded {
 public:
  explicit Guarded(size_t size, uint8_t fill = 0xA5);
  uint8_t* data() { return bytes_.data() + kCanaryBytes; }
  const uint8_t* data() const { return bytes_.data() + kCanaryBytes; }
  size_t size() const { return size_; }
  template <typename T>
  T* as() {
    return reinterpret_cast<T*>(data());
  }
  bool Intact() const;
  // The region as it is now, to compare with a later state.
  std::vector<uint8_t> Snapshot() const { return {data(), data() + size_}; }
  bool Unchanged(const std::vector<uint8_t>& snapshot) const {
    return snapshot.size() == size_ &&
           (size_ == 0 || std::memcmp(snapshot.data(), data(), size_) == 0);
  }

 private:
  static constexpr size_t kCanaryBytes = 64;
  static uint8_t CanaryByte(size_t index) { return static_cast<uint8_t>(0xC3 ^ (index * 29)); }
  size_t size_;
  std::vector<uint8_t> bytes_;
};

// CRC-16 with the generator 0x8005, start 0 and no final XOR, computed with
// lookup tables (unlike the libraries, which go bit by bit) so that it is an
// independent reference: straight (MSB first) and reflected forms.
uint16_t ReferenceCrcStraight(const uint8_t* data, size_t length);
uint16_t ReferenceCrcReflected(const uint8_t* data, size_t length);

}  // namespace vek::fuzz

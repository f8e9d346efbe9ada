/*
 * Builds canary-framed buffers, computes table-driven CRC-16 references, silences logging and
 * loads node libraries. A Guarded holds front canary, region and back canary in one vector, and
 * Intact recomputes the pattern to compare it. Each CRC function builds its table on first use and
 * then needs one lookup per byte. Failed checks end in Fail, which does not return.
 */
#include "fuzz_support.h"

#include <android/log.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "vek_log_sink.h"

namespace vek::fuzz {

void Fail(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, condition);
  std::abort();
}

namespace {
void DropAndroidLine(const __android_logger_data*, const char*) {}
void DropVekLogLine(const char*) {}

// Each entry is the remainder of one byte fed in at the top of the register. Byte 1 starts as
// 0x0100, reaches 0x8000 after seven shifts, and the eighth yields 0x8005.
std::array<uint16_t, 256> StraightTable() {
  std::array<uint16_t, 256> table{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint16_t value = static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      value = static_cast<uint16_t>((value & 0x8000) ? (value << 1) ^ 0x8005 : value << 1);
    }
    table[byte] = value;
  }
  return table;
}

// 0xA001 is 0x8005 bit-reversed: the reflected register shifts right.
std::array<uint16_t, 256> ReflectedTable() {
  std::array<uint16_t, 256> table{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint16_t value = static_cast<uint16_t>(byte);
    for (int bit = 0; bit < 8; ++bit) {
      value = static_cast<uint16_t>((value & 1) ? (value >> 1) ^ 0xA001 : value >> 1);
    }
    table[byte] = value;
  }
  return table;
}
}  // namespace

void SilenceLogs() {
  __android_log_set_logger(&DropAndroidLine);
  VekLogSetSink(&DropVekLogLine);
}

Guarded::Guarded(size_t size, uint8_t fill) : size_(size), bytes_(size + 2 * kCanaryBytes) {
  for (size_t i = 0; i < kCanaryBytes; ++i) {
    bytes_[i] = CanaryByte(i);
    // The index runs on from the front zone, so the back canary continues the pattern instead of
    // repeating it.
    bytes_[kCanaryBytes + size + i] = CanaryByte(i + kCanaryBytes);
  }
  std::memset(data(), fill, size);
}

bool Guarded::Intact() const {
  for (size_t i = 0; i < kCanaryBytes; ++i) {
    if (bytes_[i] != CanaryByte(i) ||
        bytes_[kCanaryBytes + size_ + i] != CanaryByte(i + kCanaryBytes)) {
      return false;
    }
  }
  return true;
}

uint16_t ReferenceCrcStraight(const uint8_t* data, size_t length) {
  static const std::array<uint16_t, 256> table = StraightTable();
  uint16_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    // The register's top byte combined with the next data byte selects the entry; the low byte
    // moves up.
    crc = static_cast<uint16_t>((crc << 8) ^ table[((crc >> 8) ^ data[i]) & 0xFF]);
  }
  return crc;
}

uint16_t ReferenceCrcReflected(const uint8_t* data, size_t length) {
  static const std::array<uint16_t, 256> table = ReflectedTable();
  uint16_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    // Mirror image of the straight form: the low byte selects the entry and the high byte moves
    // down.
    crc = static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ data[i]) & 0xFF]);
  }
  return crc;
}

std::unique_ptr<vek::host::NodeLibrary> LoadEnteredNode(const char* fileName) {
  std::string error;
  std::unique_ptr<vek::host::NodeLibrary> node =
      vek::host::NodeLibrary::Load(vek::host::BuiltLibraryPath(fileName), &error);
  VEK_FUZZ_CHECK(node != nullptr);
  node->Enter();
  return node;
}

}  // namespace vek::fuzz

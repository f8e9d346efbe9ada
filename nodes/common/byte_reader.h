// Readers for little-endian values inside payloads that came from the host.
// The caller has checked that the payload is long enough for the offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vek {

inline uint32_t u32At(const void* base, size_t offset) {
  uint32_t value;
  std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(value));
  return value;
}

inline uint64_t u64At(const void* base, size_t offset) {
  uint64_t value;
  std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(value));
  return value;
}

inline float floatAt(const void* base, size_t offset) {
  float value;
  std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(value));
  return value;
}

}  // namespace vek

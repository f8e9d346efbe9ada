// Raw calibration images made from values given as JSON, with every CRC
// computed, and optionally one block corrupted afterwards. The formats:
//
//   eeprom: {"whiteBalance": {"rgLowerTolerance": 0, ..., "goldenRg": 16384,
//            ..., "unitGrGb": 16384},
//            "manufacturing": {"tableRevision": 1, "partNumber": "12345678",
//            "actuatorId": 255, "lensId": 64, "integrator": "OF",
//            "factoryId": "A1", "line": 1, "year": 21, "month": 3, "day": 7,
//            "serialNumber": "up to 16 characters"},
//            "lensShading": [[221 values], [..], [..], [..]]}
//   otp:    {"flags": 64, "pages": [{"goldenRg": 2176, "goldenBg": 2048,
//            "unitRg": 2448, "unitBg": 2304}, {...}]}
//
// Values are the stored codes (white-balance ratios in 1/16384 for the
// EEPROM, 12-bit ratios in 1/4096 for the OTP). Members left out keep the
// defaults of a valid image.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vek::calibration_host {

enum class ImageKind { kEeprom, kOtp };

// The blocks a corruption can hit: "wb", "mnf", "lsc" (EEPROM), "page0",
// "page1" (OTP).
std::vector<std::string> CorruptibleBlocks(ImageKind kind);

// False with *error set when a value is missing its type or range, or the
// block is not one of the kind's.
bool MakeImage(ImageKind kind, const nlohmann::json& values, bool reflectedCrc,
               const std::string& corruptBlock, std::vector<uint8_t>* image, std::string* error);

// The built-in valid examples (the values of the README's examples).
std::vector<uint8_t> ExampleImage(ImageKind kind);

}  // namespace vek::calibration_host

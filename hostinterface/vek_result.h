// Result codes of every node callback and of the host's vendor-tag query.
#pragma once

#include <cstdint>

using VekResult = int32_t;

constexpr VekResult VekResultSuccess = 0;
// Also the answer to a record smaller than its minimum size.
constexpr VekResult VekResultFailed = 1;
constexpr VekResult VekResultUnsupported = 2;
constexpr VekResult VekResultInvalidArgument = 5;
constexpr VekResult VekResultNoMemory = 8;

// Tag id flag bits and metadata addressing shared by both nodes.
#pragma once

#include <cstdint>

// ORed into a tag id to read the pipeline's configuration metadata
// (always with request id 0).
constexpr uint32_t configMetadataFlag = 0x20000000;
// ORed into a tag id to read the input metadata of one request.
constexpr uint32_t inputMetadataFlag = 0x08000000;

// The metadata kind argument of VekNodeUtils::GetMetaData; nodes always pass 2.
using VekMetadataType = uint32_t;
constexpr VekMetadataType kVekMetadataKindRead = 2;

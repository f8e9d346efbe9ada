// VekNodeCallbackTable: filled by a node library's VekNodeEntry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostinterface/buffer_negotiation.h"
#include "hostinterface/node_interface.h"
#include "hostinterface/node_records.h"
#include "hostinterface/process_request.h"
#include "hostinterface/vek_result.h"
#include "hostinterface/vendor_tag.h"

// Equals the whole table: 16 header bytes plus 18 slots of 8 bytes.
constexpr uint32_t kVekNodeCallbackTableMinSize = 160;
constexpr uint32_t kVekNodeMajorVersion = 0;
constexpr uint32_t kVekNodeMinorVersion = 0;

// Host and node library are built apart and share this layout, so slot n must stay at byte 16 +
// 8n; slot 14, for example, lies at 128.
struct VekNodeCallbackTable {
  uint32_t size;
  uint32_t majorVersion;
  uint32_t minorVersion;
  uint8_t reserved12[4];
  VekResult (*getCapabilities)(VekNodeCapsInfo*);                    // slot 0
  VekResult (*queryVendorTag)(VekQueryVendorTag*);                   // slot 1
  // On success the record's nodeHandle identifies the instance in later callbacks;
  // getFlushResponseTime carries it as hVekSession.
  VekResult (*create)(VekNodeCreateInfo*);                           // slot 2
  VekResult (*destroy)(VekNodedestroyInfo*);                         // slot 3
  VekResult (*queryBufferInfo)(VekNodeQueryBufferInfo*);             // slot 4
  VekResult (*setBufferInfo)(VekNodeSetBufferPropertiesInfo*);       // slot 5
  VekResult (*processRequest)(VekNodeProcessRequestInfo*);           // slot 6
  VekResult (*setNodeInterface)(VekNodeInterface*);                  // slot 7
  // Untyped slots hold their place: without this one, postPipelineCreate would move from byte 88
  // to 80.
  void* slot8;
  // Takes the bare handle, so there is no record size to check first.
  VekResult (*postPipelineCreate)(void* nodeHandle);                 // slot 9
  void* slot10;
  void* slot11;
  void* slot12;
  void* slot13;
  VekResult (*flushRequest)(VekNodeFlushRequestInfo*);               // slot 14
  VekResult (*getFlushResponseTime)(VekNodeResponseInfo*);           // slot 15
  void* slot16;
  void* slot17;
};
// These need 8-byte pointers: with 4-byte ones queryVendorTag would land at 20, not 24, and the
// build stops.
static_assert(offsetof(VekNodeCallbackTable, majorVersion) == 4);
static_assert(offsetof(VekNodeCallbackTable, minorVersion) == 8);
static_assert(offsetof(VekNodeCallbackTable, getCapabilities) == 16 + 8 * 0);
static_assert(offsetof(VekNodeCallbackTable, queryVendorTag) == 16 + 8 * 1);
static_assert(offsetof(VekNodeCallbackTable, create) == 16 + 8 * 2);
static_assert(offsetof(VekNodeCallbackTable, destroy) == 16 + 8 * 3);
static_assert(offsetof(VekNodeCallbackTable, queryBufferInfo) == 16 + 8 * 4);
static_assert(offsetof(VekNodeCallbackTable, setBufferInfo) == 16 + 8 * 5);
static_assert(offsetof(VekNodeCallbackTable, processRequest) == 16 + 8 * 6);
static_assert(offsetof(VekNodeCallbackTable, setNodeInterface) == 16 + 8 * 7);
static_assert(offsetof(VekNodeCallbackTable, postPipelineCreate) == 16 + 8 * 9);
static_assert(offsetof(VekNodeCallbackTable, flushRequest) == 16 + 8 * 14);
static_assert(offsetof(VekNodeCallbackTable, getFlushResponseTime) == 16 + 8 * 15);
// Catches a slot added or removed after getFlushResponseTime, which no offset check above would
// notice.
static_assert(sizeof(VekNodeCallbackTable) == 160);

using VekNodeEntryFn = void (*)(VekNodeCallbackTable*);

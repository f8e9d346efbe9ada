// Checks every node callback makes at the C boundary before it hands over to
// its node class, written once for both node libraries. The lines are
// logged under the including library's VEK_NODE_LOG_TAG; this header is
// only included by the libraries' entry files.
#pragma once

#include <cstdint>

#include "hostinterface/node_callback_table.h"
#include "nodes/common/node_log.h"

namespace vek {

// How a record's leading size is judged.
struct SizeRule {
  uint32_t size;
  bool exact;  // only exactly this size, not more
};

// The record, and the node handle it carries when nodeHandle names one, must
// be present; then its size must fit the rule. The first failure is logged
// and returned: 5 for a missing record or handle, 1 for a wrong size.
template <typename Record>
VekResult CheckRecord(const Record* record, void* Record::*nodeHandle, SizeRule rule,
                      const char* missingMessage, const char* sizeMessage) {
  if (record == nullptr || (nodeHandle != nullptr && record->*nodeHandle == nullptr)) {
    VEK_LOG_ERROR("%s", missingMessage);
    return VekResultInvalidArgument;
  }
  const bool sizeFits = rule.exact ? record->size == rule.size : record->size >= rule.size;
  if (!sizeFits) {
    VEK_LOG_ERROR("%s", sizeMessage);
    return VekResultFailed;
  }
  return VekResultSuccess;
}

// VekNodeEntry's check of the host's table: present, major version 0 and at
// least 160 bytes. On success the version members are set to the node's;
// on failure the table is left untouched apart from the error line.
inline bool AcceptCallbackTable(VekNodeCallbackTable* table) {
  if (table == nullptr) {
    VEK_LOG_ERROR("Invalid Argument: %p", static_cast<void*>(table));
    return false;
  }
  if (table->majorVersion != kVekNodeMajorVersion || table->size < kVekNodeCallbackTableMinSize) {
    VEK_LOG_ERROR("Vek API major version doesn't match (%d:%d) vs (%d:%d)", table->majorVersion,
                  table->minorVersion, kVekNodeMajorVersion, kVekNodeMinorVersion);
    return false;
  }
  table->majorVersion = kVekNodeMajorVersion;
  table->minorVersion = kVekNodeMinorVersion;
  return true;
}

}  // namespace vek

// Checks every node callback makes at the C boundary before it hands over to
// its node class, written once for both node libraries. The lines are
// logged under the including library's VEK_NODE_LOG_TAG and name the
// callback that asked for the check (file, line, function), not this
// header; this header is only included by the libraries' entry files.
#pragma once

#include <cstdint>

#include "hostinterface/buffer_negotiation.h"
#include "hostinterface/node_callback_table.h"
#include "hostinterface/node_records.h"
#include "hostinterface/process_request.h"
#include "nodes/common/node_log.h"

namespace vek {

// How a record's leading size is judged.
struct SizeRule {
  uint32_t size;
  bool exact;  // only exactly this size, not more
};

// An error line whose message has no arguments: the message is its own
// format, so it must hold no conversion ("%"). The record checks' messages
// are the libraries' fixed texts.
inline void LogErrorMessageAt(const LogPlace& place, const char* message) {
  const char* const file = BaseName(place.file);
  __android_log_print(ANDROID_LOG_ERROR, VEK_NODE_LOG_TAG, "%s:%d %s(): %s\n", file, place.line,
                      place.function, message);
  // VekLog takes the message as the format it is, with no arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  VekLog::LogSystem("[ERROR  ]", "I", file, place.function, place.line, message);
#pragma GCC diagnostic pop
}

// The record, and the node handle it carries when nodeHandle names one, must
// be present; then its size must fit the rule. The first failure is logged
// under the caller's place and returned: 5 for a missing record or handle,
// 1 for a wrong size. Both messages are fixed texts without arguments.
template <typename Record>
VekResult CheckRecord(const Record* record, void* Record::*nodeHandle, SizeRule rule,
                      const char* missingMessage, const char* sizeMessage,
                      LogPlace caller = LogPlace()) {
  if (record == nullptr || (nodeHandle != nullptr && record->*nodeHandle == nullptr)) {
    LogErrorMessageAt(caller, missingMessage);
    return VekResultInvalidArgument;
  }
  const bool sizeFits = rule.exact ? record->size == rule.size : record->size >= rule.size;
  if (!sizeFits) {
    LogErrorMessageAt(caller, sizeMessage);
    return VekResultFailed;
  }
  return VekResultSuccess;
}

// The checks of a record that carries a node handle, the same in both
// libraries: the smallest size and the two fixed messages.
template <typename Record>
struct NodeRecordRule;

template <>
struct NodeRecordRule<VekNodedestroyInfo> {
  static constexpr uint32_t kMinSize = kVekNodedestroyInfoMinSize;
  static constexpr const char* kMissingMessage = "Invalid argument: pDestroyInfo is NULL";
  static constexpr const char* kSizeMessage = "VEKNODEDESTROYINFO is smaller than expected";
};

template <>
struct NodeRecordRule<VekNodeQueryBufferInfo> {
  static constexpr uint32_t kMinSize = kVekNodeQueryBufferInfoMinSize;
  static constexpr const char* kMissingMessage = "Invalid argument";
  static constexpr const char* kSizeMessage = "VEKNODEQUERYBUFFERINFO is smaller than expected";
};

template <>
struct NodeRecordRule<VekNodeSetBufferPropertiesInfo> {
  static constexpr uint32_t kMinSize = kVekNodeSetBufferPropertiesInfoMinSize;
  static constexpr const char* kMissingMessage = "Invalid argument";
  static constexpr const char* kSizeMessage =
      "VEKNODESETBUFFERPROPERTIESINFO is smaller than expected";
};

template <>
struct NodeRecordRule<VekNodeProcessRequestInfo> {
  static constexpr uint32_t kMinSize = kVekNodeProcessRequestInfoMinSize;
  static constexpr const char* kMissingMessage = "Invalid argument";
  static constexpr const char* kSizeMessage = "VEKNODEPROCESSREQUESTINFO is smaller than expected";
};

template <>
struct NodeRecordRule<VekNodeFlushRequestInfo> {
  static constexpr uint32_t kMinSize = kVekNodeFlushRequestInfoMinSize;
  static constexpr const char* kMissingMessage = "Invalid argument";
  static constexpr const char* kSizeMessage = "VEKNODEFLUSHREQUESTINFO is smaller than expected";
};

// The node a record's handle names, after the record's checks; null with
// *result set to the failure, logged under the caller's place.
template <typename Node, typename Record>
Node* CheckedNode(Record* record, VekResult* result, LogPlace caller = LogPlace()) {
  using Rule = NodeRecordRule<Record>;
  *result = CheckRecord(record, &Record::nodeHandle, {Rule::kMinSize, false},
                        Rule::kMissingMessage, Rule::kSizeMessage, caller);
  return *result == VekResultSuccess ? static_cast<Node*>(record->nodeHandle) : nullptr;
}

// The destroy callback of either node: after the checks the node is deleted
// and the host's handle cleared.
template <typename Node>
VekResult DestroyNode(VekNodedestroyInfo* info, LogPlace caller = LogPlace()) {
  VekResult result = VekResultSuccess;
  Node* const node = CheckedNode<Node>(info, &result, caller);
  if (node == nullptr) {
    return result;
  }
  delete node;
  info->nodeHandle = nullptr;
  return VekResultSuccess;
}

// VekNodeEntry's check of the host's table: present, major version 0 and at
// least 160 bytes. On success the version members are set to the node's;
// on failure the table is left untouched apart from the error line, which
// is logged under the caller's place.
inline bool AcceptCallbackTable(VekNodeCallbackTable* table, LogPlace caller = LogPlace()) {
  if (table == nullptr) {
    VEK_LOG_ERROR_AT(caller, "Invalid Argument: %p", static_cast<void*>(table));
    return false;
  }
  if (table->majorVersion != kVekNodeMajorVersion || table->size < kVekNodeCallbackTableMinSize) {
    VEK_LOG_ERROR_AT(caller, "Vek API major version doesn't match (%d:%d) vs (%d:%d)",
                     table->majorVersion, table->minorVersion, kVekNodeMajorVersion,
                     kVekNodeMinorVersion);
    return false;
  }
  table->majorVersion = kVekNodeMajorVersion;
  table->minorVersion = kVekNodeMinorVersion;
  return true;
}

}  // namespace vek

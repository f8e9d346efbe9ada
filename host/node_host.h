// NodeHost plays the camera pipeline host's service table: metadata
// from an in-memory store, vendor-tag ids from a table, and a record of every
// cacheOps and setMetadata call. The table slots carry no context, so one
// NodeHost at a time is the process's current host.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/shared_library.h"
#include "hostinterface/node_callback_table.h"

namespace vek::host {

struct CacheOpCall {
  VekImageList* list;
  uint32_t invalidate;
  uint32_t clean;
};

struct PublishedEntry {
  uint32_t tagId;
  uint32_t entrySize;
  uint64_t requestId;
  uint64_t count;
  bool dataWasNull;
  std::vector<uint8_t> bytes;  // count x the tag's element size
};

struct Publication {
  void* hostHandle;
  uint32_t kind;
  std::vector<PublishedEntry> entries;
};

class NodeHost {
 public:
  NodeHost();
  ~NodeHost();
  NodeHost(const NodeHost&) = delete;
  NodeHost& operator=(const NodeHost&) = delete;

  // The 264-byte service table to hand to a node's setNodeInterface.
  VekNodeInterface* Interface() { return &interface_; }

  // Vendor tags: a query for (section, tag) answers id; unknown names answer 1.
  void DefineVendorTag(const std::string& section, const std::string& tag, uint32_t id);

  // Metadata: getMetadata answers the stored bytes for (requestId, tagId),
  // with tagId exactly as the node asks for it (flag bits included). Static
  // metadata is read with the camera id as request id.
  void SetMetadata(uint64_t requestId, uint32_t tagId, std::vector<uint8_t> bytes);
  template <typename T>
  void SetMetadataValue(uint64_t requestId, uint32_t tagId, const T& value) {
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    SetMetadata(requestId, tagId, std::move(bytes));
  }
  void RemoveMetadata(uint64_t requestId, uint32_t tagId);
  // The stored bytes the host hands out for (requestId, tagId), or null.
  const std::vector<uint8_t>* StoredMetadata(uint64_t requestId, uint32_t tagId) const;

  // Element size in bytes of a published tag, to copy count x size bytes;
  // tags not set here count as byte tags.
  void SetTagElementSize(uint32_t tagId, size_t bytes);
  std::vector<Publication> Publications() const;
  // The last published entry for tagId, or null.
  std::unique_ptr<PublishedEntry> LastPublished(uint32_t tagId) const;

  void SetCameraId(void* hostHandle, uint32_t cameraId);
  std::vector<CacheOpCall> CacheOps() const;

 private:
  static NodeHost* Current();
  static VekResult OnSetMetadata(MetadataAccessInfo* info);
  static VekResult OnGetVendorTagBase(VekVendorTagBaseInfo* info);
  static VekResult OnCacheOps(VekImageList* list, uint32_t invalidate, uint32_t clean);
  static VekResult OnGetMetadata(MetadataAccessInfo* info);
  static VekResult OnGetCameraId(void* hostHandle, uint32_t* cameraId);

  VekNodeInterface interface_{};
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, uint32_t> vendorTags_;
  std::map<std::pair<uint64_t, uint32_t>, std::vector<uint8_t>> metadata_;
  std::map<uint32_t, size_t> tagElementSizes_;
  std::vector<Publication> publications_;
  std::map<void*, uint32_t> cameraIds_;
  std::vector<CacheOpCall> cacheOps_;
};

// A node library loaded by path and entered as the host does it.
class NodeLibrary {
 public:
  // Null with *error set when the library cannot be opened or has no entry.
  static std::unique_ptr<NodeLibrary> Load(const std::string& path, std::string* error);

  // Calls VekNodeEntry with a zeroed table of tableSize bytes (at least 160
  // are allocated) and the given major version; returns the table.
  VekNodeCallbackTable* Enter(uint32_t tableSize = kVekNodeCallbackTableMinSize,
                              uint32_t majorVersion = 0);
  VekNodeCallbackTable* table() { return table_.get(); }
  VekNodeEntryFn entry() const { return entry_; }
  const SharedLibrary& library() const { return *library_; }

 private:
  NodeLibrary() = default;
  std::unique_ptr<SharedLibrary> library_;
  VekNodeEntryFn entry_ = nullptr;
  std::unique_ptr<VekNodeCallbackTable> table_;
};

}  // namespace vek::host

/*
 * Answers a node's service calls from in-memory maps and logs what the node publishes and which
 * cache operations it asks for. The callbacks are static and get no context, so each finds its
 * host through one process-wide pointer, set by the constructor and cleared by the destructor, and
 * then works under that host's mutex. NodeLibrary is the other half: it loads a node library,
 * looks up its entry function and lets that function fill a callback table.
 */
#include "host/node_host.h"

#include <atomic>

namespace vek::host {
namespace {
// The host must outlive every callback made through its table: the pointer does not own it.
// Without a current host the callbacks return VekResultInvalidArgument.
std::atomic<NodeHost*> g_currentHost{nullptr};

// Building a std::string from a null pointer is undefined, so a null name is looked up as an empty
// one.
std::string TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }
}  // namespace

NodeHost::NodeHost() {
  interface_.setMetadata = &NodeHost::OnSetMetadata;
  interface_.getVendorTagBase = &NodeHost::OnGetVendorTagBase;
  interface_.cacheOps = &NodeHost::OnCacheOps;
  interface_.getMetadata = &NodeHost::OnGetMetadata;
  interface_.getCameraId = &NodeHost::OnGetCameraId;
  g_currentHost.store(this);
}

// Clears the pointer whichever host it names, so one host has to be gone before the next is
// constructed.
NodeHost::~NodeHost() { g_currentHost.store(nullptr); }

NodeHost* NodeHost::Current() { return g_currentHost.load(); }

void NodeHost::DefineVendorTag(const std::string& section, const std::string& tag, uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  vendorTags_[{section, tag}] = id;
}

void NodeHost::SetMetadata(uint64_t requestId, uint32_t tagId, std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces any earlier value for the key. Data pointers that getMetadata handed out for that
  // value must no longer be used.
  metadata_[{requestId, tagId}] = std::move(bytes);
}

void NodeHost::RemoveMetadata(uint64_t requestId, uint32_t tagId) {
  std::lock_guard<std::mutex> lock(mutex_);
  metadata_.erase({requestId, tagId});
}

const std::vector<uint8_t>* NodeHost::StoredMetadata(uint64_t requestId, uint32_t tagId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = metadata_.find({requestId, tagId});
  // The pointer is used after the lock is released. Map elements do not move when other keys come
  // or go, so it holds until this key is removed or the host is destroyed, though SetMetadata on
  // the same key changes what it points at.
  return found != metadata_.end() ? &found->second : nullptr;
}

void NodeHost::SetTagElementSize(uint32_t tagId, size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  tagElementSizes_[tagId] = bytes;
}

std::vector<Publication> NodeHost::Publications() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return publications_;
}

std::unique_ptr<PublishedEntry> NodeHost::LastPublished(uint32_t tagId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Both loops run backwards, so the newest publication wins and, within it, the last entry. The
  // result is a copy, unaffected by later publications.
  for (auto publication = publications_.rbegin(); publication != publications_.rend();
       ++publication) {
    for (auto entry = publication->entries.rbegin(); entry != publication->entries.rend();
         ++entry) {
      if (entry->tagId == tagId) {
        return std::make_unique<PublishedEntry>(*entry);
      }
    }
  }
  return nullptr;
}

void NodeHost::SetCameraId(void* hostHandle, uint32_t cameraId) {
  std::lock_guard<std::mutex> lock(mutex_);
  cameraIds_[hostHandle] = cameraId;
}

std::vector<CacheOpCall> NodeHost::CacheOps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cacheOps_;
}

VekResult NodeHost::OnSetMetadata(MetadataAccessInfo* info) {
  NodeHost* host = Current();
  if (host == nullptr || info == nullptr) {
    return VekResultInvalidArgument;
  }
  std::lock_guard<std::mutex> lock(host->mutex_);
  Publication publication{info->hostHandle, info->kind, {}};
  for (uint32_t i = 0; i < info->tagCount; ++i) {
    const MetadataAccessEntry& entry = info->entries[i];
    const uint32_t tagId = info->tagList[i];
    PublishedEntry published{tagId, entry.size, entry.requestId, entry.count, entry.data == nullptr,
                             {}};
    const auto elementSize = host->tagElementSizes_.find(tagId);
    // An entry of count 4 copies 16 bytes when its tag's element size is set to 4, and 4 bytes
    // when none is set. The size must match what the node really publishes, since this many bytes
    // are read from its pointer.
    const size_t bytes =
        entry.count * (elementSize != host->tagElementSizes_.end() ? elementSize->second : 1);
    if (entry.data != nullptr && bytes > 0) {
      const auto* data = static_cast<const uint8_t*>(entry.data);
      // The bytes are copied during the call because the node's pointer need not stay valid after
      // it.
      published.bytes.assign(data, data + bytes);
    }
    publication.entries.push_back(std::move(published));
  }
  host->publications_.push_back(std::move(publication));
  return VekResultSuccess;
}

VekResult NodeHost::OnGetVendorTagBase(VekVendorTagBaseInfo* info) {
  NodeHost* host = Current();
  if (host == nullptr || info == nullptr) {
    return VekResultInvalidArgument;
  }
  std::lock_guard<std::mutex> lock(host->mutex_);
  const std::pair<std::string, std::string> name{TextOrEmpty(info->componentName),
                                                 TextOrEmpty(info->tagName)};
  const auto defined = host->vendorTags_.find(name);
  if (defined == host->vendorTags_.end()) {
    // For an unknown name vendorTagBase is left as the caller had it.
    return VekResultFailed;
  }
  info->vendorTagBase = defined->second;
  return VekResultSuccess;
}

VekResult NodeHost::OnCacheOps(VekImageList* list, uint32_t invalidate, uint32_t clean) {
  NodeHost* host = Current();
  if (host == nullptr) {
    return VekResultInvalidArgument;
  }
  std::lock_guard<std::mutex> lock(host->mutex_);
  // Only the list's address is kept, so a recorded call can be matched to a list but does not keep
  // that list alive.
  host->cacheOps_.push_back({list, invalidate, clean});
  return VekResultSuccess;
}

VekResult NodeHost::OnGetMetadata(MetadataAccessInfo* info) {
  NodeHost* host = Current();
  if (host == nullptr || info == nullptr) {
    return VekResultInvalidArgument;
  }
  std::lock_guard<std::mutex> lock(host->mutex_);
  for (uint32_t i = 0; i < info->tagCount; ++i) {
    MetadataAccessEntry& entry = info->entries[i];
    const uint32_t tagId = info->tagList[i];
    const auto found = host->metadata_.find({entry.requestId, tagId});
    // Hands out a pointer into the store, not a copy. A missing tag yields null data while the
    // call as a whole still succeeds, so absence shows only per entry.
    entry.data = found != host->metadata_.end() ? found->second.data() : nullptr;
  }
  return VekResultSuccess;
}

VekResult NodeHost::OnGetCameraId(void* hostHandle, uint32_t* cameraId) {
  NodeHost* host = Current();
  if (host == nullptr || cameraId == nullptr) {
    return VekResultInvalidArgument;
  }
  std::lock_guard<std::mutex> lock(host->mutex_);
  const auto found = host->cameraIds_.find(hostHandle);
  // An unknown handle also reports success and leaves *cameraId untouched.
  if (found != host->cameraIds_.end()) {
    *cameraId = found->second;
  }
  return VekResultSuccess;
}

std::unique_ptr<NodeLibrary> NodeLibrary::Load(const std::string& path, std::string* error) {
  std::unique_ptr<SharedLibrary> library = SharedLibrary::Open(path, error);
  if (library == nullptr) {
    return nullptr;
  }
  auto entry = library->FunctionNamed<VekNodeEntryFn>("VekNodeEntry");
  if (entry == nullptr) {
    if (error != nullptr) *error = path + " has no VekNodeEntry";
    return nullptr;
  }
  // The constructor is private, which std::make_unique cannot reach.
  std::unique_ptr<NodeLibrary> node(new NodeLibrary());
  // The entry function lives in the library, so the two are kept together.
  node->library_ = std::move(library);
  node->entry_ = entry;
  return node;
}

VekNodeCallbackTable* NodeLibrary::Enter(uint32_t tableSize, uint32_t majorVersion) {
  // Each call replaces the table, so pointers from an earlier Enter become invalid. tableSize is
  // only the size reported to the node; the allocation is a whole VekNodeCallbackTable whatever
  // value is passed.
  table_ = std::make_unique<VekNodeCallbackTable>();
  table_->size = tableSize;
  table_->majorVersion = majorVersion;
  entry_(table_.get());
  return table_.get();
}

}  // namespace vek::host

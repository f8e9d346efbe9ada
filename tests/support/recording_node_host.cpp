/*
 * Copies the PC host's service table and swaps two entries for static functions that record the
 * call, then forward it to the base class's table. The entries receive no object of their own, so
 * the statics find it through a process-wide pointer that the constructor sets and the destructor
 * clears. One mutex guards the recordings and the planned failures.
 */
#include "recording_node_host.h"

#include <atomic>

namespace vek::test {
namespace {
std::atomic<RecordingNodeHost*> g_current{nullptr};

std::string TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }
}  // namespace

RecordingNodeHost::RecordingNodeHost() : recording_(*vek::host::NodeHost::Interface()) {
  recording_.getVendorTagBase = &RecordingNodeHost::OnGetVendorTagBase;
  recording_.getMetadata = &RecordingNodeHost::OnGetMetadata;
  g_current.store(this);
}

// Whichever object was current, none is afterwards, so instances must not overlap in time. Later
// calls through the table get VekResultInvalidArgument.
RecordingNodeHost::~RecordingNodeHost() { g_current.store(nullptr); }

void RecordingNodeHost::FailVendorTag(const std::string& section, const std::string& tag,
                                      VekResult code) {
  std::lock_guard<std::mutex> lock(mutex_);
  failingVendorTags_[{section, tag}] = code;
}

std::vector<std::pair<std::string, std::string>> RecordingNodeHost::VendorTagQueries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return vendorTagQueries_;
}

std::vector<MetadataRead> RecordingNodeHost::MetadataReads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return metadataReads_;
}

VekResult RecordingNodeHost::OnGetVendorTagBase(VekVendorTagBaseInfo* info) {
  RecordingNodeHost* host = g_current.load();
  if (host == nullptr || info == nullptr) {
    return VekResultInvalidArgument;
  }
  {
    std::lock_guard<std::mutex> lock(host->mutex_);
    const std::pair<std::string, std::string> name{TextOrEmpty(info->componentName),
                                                   TextOrEmpty(info->tagName)};
    // Recorded before the failure lookup, so refused queries appear in the list too.
    host->vendorTagQueries_.push_back(name);
    const auto failing = host->failingVendorTags_.find(name);
    if (failing != host->failingVendorTags_.end()) {
      return failing->second;
    }
  }
  // The qualified name picks the base's table; the plain Interface() would return recording_ and
  // call this function again without end.
  return host->vek::host::NodeHost::Interface()->getVendorTagBase(info);
}

VekResult RecordingNodeHost::OnGetMetadata(MetadataAccessInfo* info) {
  RecordingNodeHost* host = g_current.load();
  if (host == nullptr || info == nullptr) {
    return VekResultInvalidArgument;
  }
  {
    std::lock_guard<std::mutex> lock(host->mutex_);
    // One call with tagCount 3 adds three reads.
    for (uint32_t i = 0; i < info->tagCount; ++i) {
      host->metadataReads_.push_back({info->hostHandle, info->entries[i].requestId,
                                      info->tagList[i]});
    }
  }
  return host->vek::host::NodeHost::Interface()->getMetadata(info);
}

}  // namespace vek::test

// The PC host's service table with what only tests look at: every vendor-tag
// query and metadata read in order, and vendor tags refused with a code. Its
// table records, then hands the call to the PC host's own.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/node_host.h"
#include "host/shared_library.h"

namespace vek::test {

struct MetadataRead {
  void* hostHandle;
  uint64_t requestId;
  uint32_t tagId;
};

class RecordingNodeHost : public vek::host::NodeHost {
 public:
  RecordingNodeHost();
  ~RecordingNodeHost();

  // The table to hand to a node; like the PC host's, one at a time is current.
  VekNodeInterface* Interface() { return &recording_; }

  // A query for (section, tag) answers code and leaves vendorTagBase alone.
  void FailVendorTag(const std::string& section, const std::string& tag, VekResult code);
  // Every query so far, in order (tag "" when the query carried no tag name).
  std::vector<std::pair<std::string, std::string>> VendorTagQueries() const;
  std::vector<MetadataRead> MetadataReads() const;

 private:
  static VekResult OnGetVendorTagBase(VekVendorTagBaseInfo* info);
  static VekResult OnGetMetadata(MetadataAccessInfo* info);

  VekNodeInterface recording_{};
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, VekResult> failingVendorTags_;
  std::vector<std::pair<std::string, std::string>> vendorTagQueries_;
  std::vector<MetadataRead> metadataReads_;
};

}  // namespace vek::test

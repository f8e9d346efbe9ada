// A vendor tag as the pipeline host defines it: section, tag, and the id the
// host answers for it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/node_host.h"

namespace vek::host {

struct VendorTagDefinition {
  const char* section;
  const char* tag;  // "" for a node's own section
  uint32_t id;
};

inline void DefineVendorTags(NodeHost& host, const std::vector<VendorTagDefinition>& tags) {
  for (const VendorTagDefinition& definition : tags) {
    host.DefineVendorTag(definition.section, definition.tag, definition.id);
  }
}

}  // namespace vek::host

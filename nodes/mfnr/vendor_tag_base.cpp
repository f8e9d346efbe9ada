#include "hostinterface/node_utils.h"

// Weak, so that a host utility library that brings its own definition keeps
// it for everyone else.
__attribute__((weak)) VekResult VekNodeUtils::GetVendorTagBase(const char* sectionName,
                                                               const char* tagName,
                                                               VekNodeInterface* iface,
                                                               VekVendorTagBaseInfo* info) {
  info->size = sizeof(VekVendorTagBaseInfo);
  info->componentName = sectionName;
  info->tagName = tagName;
  return iface->getVendorTagBase(info);
}

// VekNodeUtils: the camera pipeline host's node utility library
// (libcom.oph.veknodeutils.so).
//
// Behaviour of the PC stand-in in platform/veknodeutils, which every host
// program and test relies on:
// - SetNodeInterface(iface, nodeName, copy, vendorTagBase): a null iface or
//   copy gives 5. Otherwise the 264 bytes are copied, then iface's
//   getVendorTagBase slot is asked with {size 24, componentName = nodeName,
//   tagName = null}: on 0 its vendorTagBase is stored in *vendorTagBase,
//   otherwise 0 is stored. Returns 0.
// - GetMetaData(requestId, tagId, kind, iface, hostHandle): one getMetadata
//   read {size 48, hostHandle, tagCount 1, the tag, one zeroed entry with
//   requestId, kind 2}; returns the entry's data (null when absent).
// - GetStaticMetaData(cameraId, tagId, iface, hostHandle): the same read with
//   the camera id as request id and the tag id unchanged.
// - QueryVendorTag(query, info): stores info in query->vendorTagInfo; a null
//   query gives 5, else 0.
// - DefaultBufferNegotiation(info): copies the six sizes of
//   outputOptions->downstream into outputOptions->requirement and into each
//   input port's requirement, alignments untouched; returns 0.
// - SleepMicroseconds(us): sleeps that long.
// GetVendorTagBase is declared here but defined by the node libraries that
// use it.
#pragma once

#include <cstdint>

#include "hostinterface/buffer_negotiation.h"
#include "hostinterface/metadata_tags.h"
#include "hostinterface/node_interface.h"
#include "hostinterface/vek_result.h"
#include "hostinterface/vendor_tag.h"

class __attribute__((visibility("default"))) VekNodeUtils {
 public:
  static VekResult SetNodeInterface(VekNodeInterface* iface, const char* nodeName,
                                    VekNodeInterface* copy, uint32_t* vendorTagBase);
  static void* GetMetaData(uint64_t requestId, uint32_t tagId, VekMetadataType kind,
                           VekNodeInterface* iface, void* hostHandle);
  static void* GetStaticMetaData(uint32_t cameraId, uint32_t tagId, VekNodeInterface* iface,
                                 void* hostHandle);
  static VekResult QueryVendorTag(VekQueryVendorTag* query, const VekVendorTagInfo* info);
  static VekResult DefaultBufferNegotiation(VekNodeQueryBufferInfo* info);
  static void SleepMicroseconds(uint32_t microseconds);
  static VekResult GetVendorTagBase(const char* sectionName, const char* tagName,
                                    VekNodeInterface* iface, VekVendorTagBaseInfo* info);
};

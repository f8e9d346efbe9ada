// The pipeline around the dummy RTB node: the vendor tags it asks for with
// the element sizes of its own, the linked cameras of the configuration and
// a request's input metadata.
#pragma once

#include <cstdint>
#include <vector>

#include "host/camera_configs.h"
#include "host/multicamera_payloads.h"
#include "host/node_host.h"
#include "host/vendor_tags.h"

namespace vek::host {

// The ids this host answers; the node's own tags follow its section's base.
struct DummyRtbTagIds {
  uint32_t induceSleep = 0x80010000;
  uint32_t physicalCameraConfigs = 0x80020000;
  uint32_t physicalCameraInputConfig = 0x80020001;
  uint32_t inputBokeh = 0x80030000;
  uint32_t outputBokeh = 0x80040000;
  uint32_t nodeTagBase = 0x80050000;

  uint32_t supportedFeature() const { return nodeTagBase; }
  uint32_t currentMode() const { return nodeTagBase + 1; }
  uint32_t processedFrameNumber() const { return nodeTagBase + 2; }
  uint32_t frameDimension() const { return nodeTagBase + 3; }
};

constexpr uint32_t kSensorTimestampTag = 0x000E0010;

// Every vendor tag the node asks for, its own section included.
std::vector<VendorTagDefinition> DummyRtbVendorTags(const DummyRtbTagIds& ids);

// Defines the node's tags and the element sizes of the tags it publishes.
void SetUpDummyRtbPipeline(NodeHost& host, const DummyRtbTagIds& ids);

// The configuration metadata: the linked cameras and the node's input ports.
// The node keeps references into it, so it is set once, before creation.
void SetDummyRtbCameras(NodeHost& host, const DummyRtbTagIds& ids,
                        const PhysicalCameraConfigs& cameras, const InputMapping& mapping);

// A request's multi-camera input record.
void SetDummyRtbBokeh(NodeHost& host, const DummyRtbTagIds& ids, uint64_t frameNumber,
                      const InputBokeh& bokeh);

}  // namespace vek::host

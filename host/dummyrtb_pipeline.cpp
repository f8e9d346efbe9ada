/*
 * Prepares a NodeHost for the dummy RTB node by turning one set of tag ids into vendor tag
 * definitions, element sizes and metadata. The same ids must go to each call, because metadata is
 * stored under the ids that the setup defined.
 */
#include "host/dummyrtb_pipeline.h"

#include "hostinterface/metadata_tags.h"

namespace vek::host {

std::vector<VendorTagDefinition> DummyRtbVendorTags(const DummyRtbTagIds& ids) {
  return {{"org.tarn.camera.induceSleepInVekNode", "InduceSleep", ids.induceSleep},
          {"com.oph.vek.cameraconfiguration", "PhysicalCameraConfigs", ids.physicalCameraConfigs},
          {"com.oph.vek.cameraconfiguration", "PhysicalCameraInputConfig",
           ids.physicalCameraInputConfig},
          {"com.oph.vek.multicamerainputmetadata", "InputMetadataBokeh", ids.inputBokeh},
          {"com.oph.vek.multicameraoutputmetadata", "OutputMetadataBokeh", ids.outputBokeh},
          {"com.oph.node.dummyrtb", "", ids.nodeTagBase}};
}

void SetUpDummyRtbPipeline(NodeHost& host, const DummyRtbTagIds& ids) {
  DefineVendorTags(host, DummyRtbVendorTags(ids));
  // These four ids are offsets 0 to 3 from nodeTagBase, so a base of 0x80050000 puts the frame
  // dimension at 0x80050003.
  host.SetTagElementSize(ids.supportedFeature(), 4);
  host.SetTagElementSize(ids.currentMode(), 1);
  host.SetTagElementSize(ids.processedFrameNumber(), 8);
  host.SetTagElementSize(ids.frameDimension(), 4);
}

void SetDummyRtbCameras(NodeHost& host, const DummyRtbTagIds& ids,
                        const PhysicalCameraConfigs& cameras, const InputMapping& mapping) {
  // Configuration metadata is filed under request 0, with its flag or-ed into the tag id.
  host.SetMetadata(0, ids.physicalCameraConfigs | configMetadataFlag, cameras.Bytes());
  host.SetMetadata(0, ids.physicalCameraInputConfig | configMetadataFlag, mapping.Bytes());
}

void SetDummyRtbBokeh(NodeHost& host, const DummyRtbTagIds& ids, uint64_t frameNumber,
                      const InputBokeh& bokeh) {
  host.SetMetadata(frameNumber, ids.inputBokeh | inputMetadataFlag, bokeh.Bytes());
}

}  // namespace vek::host

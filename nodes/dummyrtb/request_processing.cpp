/*
 * Carries out one request: it checks that the sensor timestamp is known, picks the input buffer of
 * the reported master camera, copies it to the first output and then updates the master selection.
 * ProcessRequest drives these steps and stops at the first that fails. The frame counter and the
 * output metadata are handled after them on every path, so the host gets metadata even for a
 * request that waits or fails. bokehOutput carries the selection from one request to the next.
 */
#include "nodes/common/byte_reader.h"
#include "hostinterface/metadata_access.h"
#include "hostinterface/metadata_tags.h"
#include "hostinterface/node_utils.h"
#include "nodes/common/frame_copy.h"
#include "nodes/common/node_log.h"
#include "nodes/dummyrtb/dummyrtb_node.h"
#include "nodes/dummyrtb/host_metadata.h"
#include "nodes/dummyrtb/library_state.h"
#include "nodes/dummyrtb/vendor_tags.h"

namespace vek::dummyrtb {
namespace {

// ANDROID_SENSOR_TIMESTAMP: a request is processed only once it is known.
constexpr uint32_t kSensorTimestampTag = 0x000E0010;
constexpr uint32_t kSleepTriggerOn = 1;
constexpr uint32_t kMicrosecondsPerMillisecond = 1000;
constexpr uint32_t kSupportedFeature = 1;
constexpr uint32_t kPublishedEntryCount = 5;
// Format 1 is copied plane by plane here; only the two-plane 4:2:0 formats
// go row by row.
constexpr FrameCopyOptions kFrameCopyOptions{false};

}  // namespace

VekResult VekDummyRTBNode::ProcessRequest(const VekNodeProcessRequestInfo& info) {
  VekResult result = VekResultSuccess;
  // When this is true the result has been set by the callee: success then means that the
  // dependency was reported, not that a frame was copied.
  const bool waitsForTimestamp = ReportTimestampDependency(info, &result);
  VEK_LOG_ERROR("input number:%dd", info.inputCount);
  if (!waitsForTimestamp) {
    const uint32_t inputTag =
        LookupTagId("com.oph.vek.multicamerainputmetadata", "InputMetadataBokeh");
    // The flag has to be added here, because ReadRequestMetadata uses the tag id as given.
    const uint8_t* inputMetadata =
        ReadRequestMetadata(info.frameNumber, inputTag | inputMetadataFlag, hostHandle);
    if (inputMetadata == nullptr) {
      VEK_LOG_ERROR("pInputMetaBK is null");
      result = VekResultInvalidArgument;
    } else {
      // The sleep needs both a configured length and a trigger word of exactly 1 in this request.
      // A length of 30 ms is passed on as 30000 microseconds. It comes before the copy, so it
      // delays the output frame.
      if (inducedSleepMs != 0 &&
          u32At(inputMetadata, input_metadata_bokeh::kSleepTriggerOffset) == kSleepTriggerOn) {
        VEK_LOG_VERBOSE("Induced extra sleep in ms %u", inducedSleepMs);
        VekNodeUtils::SleepMicroseconds(inducedSleepMs * kMicrosecondsPerMillisecond);
      }
      const InputChoice choice = ChooseInputBuffer(info, inputMetadata);
      if (choice.onMasterPort) {
        VEK_LOG_VERBOSE("Dummy RTB node - Master is %d, Master Port Id %d, Input Port Id %d",
                        choice.entryMasterId, choice.masterPortId, choice.bufferPortId);
      }
      result = CopyMasterFrame(info, choice.position);
      // The selection changes only after a successful copy. Otherwise the ids and mask published
      // below are those of an earlier request, or the ones Create set.
      if (result == VekResultSuccess) {
        SelectMaster(inputMetadata);
      }
    }
  }
  VEK_LOG_VERBOSE("recommend master id:%d, current master id:%d", bokehOutput.recommendedMasterId,
                  bokehOutput.currentMasterId);
  // This counts calls rather than copied frames: calls that wait for the timestamp or fail raise
  // it too. It must precede publishing, so the first call publishes 1.
  ++processedFrameNumber;
  PublishOutputMetadata(info.frameNumber);
  return result;
}

bool VekDummyRTBNode::ReportTimestampDependency(const VekNodeProcessRequestInfo& info,
                                                VekResult* result) const {
  // A non-null pointer is enough; the timestamp's value is not read.
  if (ReadRequestMetadata(info.frameNumber, kSensorTimestampTag, hostHandle) != nullptr) {
    return false;
  }
  VekDependencyInfo* dependency = info.dependencyInfo;
  // Returning true with an error keeps the caller from processing a request whose dependency could
  // not be reported.
  if (dependency == nullptr) {
    VEK_LOG_ERROR("Invalid argument: dependencyInfo is NULL");
    *result = VekResultInvalidArgument;
    return true;
  }
  dependency->hostHandle = hostHandle;
  dependency->propertyCount = 1;
  // One tag and one offset are filled, matching the propertyCount of 1; both arrays are read by
  // position.
  dependency->propertyTags[0] = kSensorTimestampTag;
  dependency->propertyOffsets[0] = 0;  // the timestamp of this same request
  dependency->dependencyFlag792 = 1;
  dependency->dependencyFlag1268 = 1;
  *result = VekResultSuccess;
  return true;
}

VekResult VekDummyRTBNode::CopyMasterFrame(const VekNodeProcessRequestInfo& info,
                                           uint32_t position) {
  // Only the first output buffer is ever written.
  VekImageList* output = info.outputBuffers != nullptr ? info.outputBuffers[0] : nullptr;
  VekImageList* input = nullptr;
  // The position is either one that ChooseInputBuffer found below inputCount or the default 0, so
  // a nonzero count is enough to make the index valid.
  if (info.inputCount != 0 && info.inputBuffers != nullptr) {
    input = info.inputBuffers[position];
  }
  if (input == nullptr || output == nullptr) {
    VEK_LOG_ERROR("Invalid argument: request without an input or output buffer");
    return VekResultInvalidArgument;
  }
  if (CopyFrame(*output, *input, kFrameCopyOptions, g_nodeInterface.cacheOps) ==
      FrameCopyResult::kFewerOutputPlanes) {
    VEK_LOG_ERROR("Invalid argument: output numberOfPlanes is smaller than input");
  }
  return VekResultSuccess;
}

VekDummyRTBNode::InputChoice VekDummyRTBNode::ChooseInputBuffer(
    const VekNodeProcessRequestInfo& info, const uint8_t* inputMetadata) const {
  namespace layout = input_metadata_bokeh;
  // The master is taken from entry 0, the same field that SelectMaster later publishes as
  // currentMasterId, so the copied frame and the published id agree when a buffer is on the
  // master's port.
  const uint32_t masterId = BokehEntryU32(inputMetadata, 0, layout::kEntryMasterCameraIdOffset);
  const LinkedCamera* master = nullptr;
  for (uint32_t i = 0; i < numPhysicalCameras && master == nullptr; ++i) {
    if (linkedCameras[i].CameraId() == masterId) {
      master = &linkedCameras[i];
    }
  }
  // Without a linked master camera or a port for it, the first buffer is taken.
  if (master == nullptr || !master->hasInputPort || info.inputBuffers == nullptr) {
    // The empty result means position 0 with onMasterPort false, so the caller copies the first
    // buffer and skips the master log line.
    return {};
  }
  // The first match wins and null buffers are passed over: with the master on port 7 and buffers
  // on ports 3, 7 and 7, position 1 is chosen.
  for (uint32_t position = 0; position < info.inputCount; ++position) {
    const VekImageList* buffer = info.inputBuffers[position];
    if (buffer == nullptr || buffer->portId != master->inputPortId) {
      continue;
    }
    // The line names the master that the buffer's own entry reports; the
    // record has no entry for a position past its capacity, so entry 0's
    // master stands in.
    const uint32_t entryMasterId =
        position < layout::kEntryCapacity
            ? BokehEntryU32(inputMetadata, position, layout::kEntryMasterCameraIdOffset)
            : masterId;
    return {position, true, entryMasterId, master->inputPortId, buffer->portId};
  }
  return {};
}

void VekDummyRTBNode::PublishOutputMetadata(uint64_t frameNumber) {
  const uint32_t outputTag =
      LookupTagId("com.oph.vek.multicameraoutputmetadata", "OutputMetadataBokeh");
  // The values live on this call's stack until setMetadata has returned.
  uint32_t supportedFeature = kSupportedFeature;
  // "CurrentMode" is a byte tag: the host takes the first, least
  // significant byte of this word.
  uint32_t currentMode = nodeCapsFlags;
  uint32_t frameDimension[2] = {outputWidth, outputHeight};

  // Tags and entries are parallel arrays: entry i holds the value for tag i. With a tag base of
  // 100 the first four ids are 100 to 103, in the order of the section's definitions.
  uint32_t tags[kPublishedEntryCount] = {
      g_vendorTagBase + kTagSupportedFeature, g_vendorTagBase + kTagCurrentMode,
      g_vendorTagBase + kTagProcessedFrameNumber, g_vendorTagBase + kTagFrameDimension, 0};
  MetadataAccessEntry entries[kPublishedEntryCount] = {};
  // The count is in elements of the tag's type, so the two dimensions give 2, while the bokeh
  // record is counted in bytes.
  auto fill = [frameNumber](MetadataAccessEntry& entry, void* data, uint64_t count) {
    entry.size = kMetadataAccessEntryWriteSize;
    entry.requestId = frameNumber;
    entry.data = data;
    entry.count = count;
  };
  fill(entries[0], &supportedFeature, 1);
  fill(entries[1], &currentMode, 1);
  fill(entries[2], &processedFrameNumber, 1);
  fill(entries[3], frameDimension, 2);
  // Without a tag id the fifth entry stays empty; the count stays five.
  if (outputTag != 0) {
    tags[4] = outputTag;
    fill(entries[4], &bokehOutput, sizeof(BokehOutputRecord));
  }

  MetadataAccessInfo access{};
  access.size = sizeof(MetadataAccessInfo);
  access.hostHandle = hostHandle;
  access.tagCount = kPublishedEntryCount;
  access.tagList = tags;
  access.entries = entries;
  access.kind = kMetadataAccessKindWrite;
  g_nodeInterface.setMetadata(&access);
}

}  // namespace vek::dummyrtb

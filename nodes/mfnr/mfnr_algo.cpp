// VekMFNRNode::ApplyMFNRAlgo: one burst through the low-light library. The
// node describes the host's planes to the library (no pixel is copied),
// picks the parameters of the capture's ISO band and finishes the output
// after a successful merge.
#include <array>

#include "hostinterface/metadata_tags.h"
#include "hostinterface/node_utils.h"
#include "nodes/common/node_log.h"
#include "nodes/mfnr/image_dump.h"
#include "nodes/mfnr/iso_band.h"
#include "nodes/mfnr/low_light_library.h"
#include "nodes/mfnr/mfnr_library_state.h"
#include "nodes/mfnr/vek_mfnr_node.h"

namespace {

constexpr char kStatsConfigsSection[] = "org.tarn.camera2.statsconfigs";
constexpr char kAecFrameControlTag[] = "AECFrameControl";
constexpr char kInputDumpName[] = "LLS_input";
constexpr char kOutputDumpName[] = "LLS_output";
// The library tunes for the user-facing camera, lens facing 0.
constexpr uint16_t kLensFacingFront = 0;
constexpr int32_t kCameraTypeFront = 1;
constexpr int32_t kCameraTypeOther = 0;

// Describes planes 0 and 1 of the list's first image, with the host's
// strides as pitches.
void DescribeImage(const VekImageList& image, __tag_FIMG_OFFSCREEN& descriptor) {
  descriptor = {};
  descriptor.format = kLowLightShotFormatYuv420;
  descriptor.width = static_cast<int32_t>(image.planes[0].width);
  descriptor.height = static_cast<int32_t>(image.planes[0].height);
  for (uint32_t plane = 0; plane < 2; ++plane) {
    descriptor.planes[plane] = image.planeAddress[0][plane];
    descriptor.pitches[plane] = static_cast<int32_t>(image.planes[plane].planeStride);
  }
}

// Bytes of one plane the library reaches for a described frame: full rows
// at the pitch, the last one only its own length. The chroma plane of the
// 4:2:0 frame has half the rows and an even row length, both rounded up.
uint64_t PlaneReach(const __tag_FIMG_OFFSCREEN& descriptor, uint32_t plane) {
  const uint64_t width = static_cast<uint32_t>(descriptor.width);
  const uint64_t height = static_cast<uint32_t>(descriptor.height);
  const uint64_t rowBytes = plane == 0 ? width : (width + 1) / 2 * 2;
  const uint64_t rows = plane == 0 ? height : (height + 1) / 2;
  if (rowBytes == 0 || rows == 0) {
    return 0;
  }
  return (rows - 1) * static_cast<uint32_t>(descriptor.pitches[plane]) + rowBytes;
}

// The library is told every buffer holds a 4:2:0 frame of the buffer's
// size at its strides; a buffer of another layout with smaller planes
// would have it read or write past them, so such a buffer is not handed
// over.
bool HoldsDescribedFrame(const VekImageList& image, const __tag_FIMG_OFFSCREEN& descriptor) {
  return image.planeSize[0] >= PlaneReach(descriptor, 0) &&
         image.planeSize[1] >= PlaneReach(descriptor, 1);
}

LowLightShotParams ParamsOf(const vek::mfnr::IsoBandParameters& row) {
  return {row[0], row[1], row[2], row[3], row[4], row[5]};
}

}  // namespace

// 50 when the tag or the request's value is missing.
int32_t VekMFNRNode::ReadIso(uint64_t frameNumber) {
  VekVendorTagBaseInfo tagInfo{};
  if (VekNodeUtils::GetVendorTagBase(kStatsConfigsSection, kAecFrameControlTag, &g_nodeInterface,
                                     &tagInfo) != VekResultSuccess) {
    return vek::mfnr::kDefaultIso;
  }
  const void* const aecFrameControl =
      VekNodeUtils::GetMetaData(frameNumber, tagInfo.vendorTagBase | inputMetadataFlag,
                                kVekMetadataKindRead, &g_nodeInterface, hostHandle);
  return vek::mfnr::IsoFromAecFrameControl(aecFrameControl);
}

VekResult VekMFNRNode::ApplyMFNRAlgo(const VekNodeProcessRequestInfo& info) {
  VEK_LOG_VERBOSE("Enter");
  // The caller checked the library, the engine and the buffers.
  const FerolLowLightShotFunctionTable& library = *FerolLowLightShotLibrary::get();
  const uint64_t frameNumber = info.frameNumber;
  const int32_t cameraType = lensFacing == kLensFacingFront ? kCameraTypeFront : kCameraTypeOther;
  const int32_t iso = ReadIso(frameNumber);
  const uint32_t nrLevel = vek::mfnr::IsoBand(iso);
  LowLightShotParams params = ParamsOf(vek::mfnr::IsoBandDefaults(nrLevel));
  library.GetDefaultParam(llsHandle, &params, iso, cameraType);
  VEK_LOG_VERBOSE(
      "cameraType:%d iso:%d nrLevel:%d Intensity:%d LightIntensity: %d, Saturation:%d "
      "SharpenIntensity:%d YReprocIntensity:%d UVReprocIntensity:%d ",
      cameraType, iso, nrLevel, params.Intensity, params.LightIntensity, params.Saturation,
      params.SharpenIntensity, params.YReprocIntensity, params.UVReprocIntensity);

  // The input record holds these addresses until the process call returns;
  // they live on this step's stack and go with it on every path.
  std::array<__tag_FIMG_OFFSCREEN, kLowLightShotMaxFrames> inputDescriptors{};
  LowLightShotInput input{};
  input.frameCount = static_cast<int32_t>(inputFrameCount);
  bool inputsFit = true;
  for (uint32_t i = 0; i < inputFrameCount; ++i) {
    VekImageList& buffer = *info.inputBuffers[i];
    g_nodeInterface.cacheOps(&buffer, 1, 0);
    DescribeImage(buffer, inputDescriptors[i]);
    input.frames[i] = &inputDescriptors[i];
    if (!HoldsDescribedFrame(buffer, inputDescriptors[i])) {
      VEK_LOG_ERROR("Input %u of request %lu is too small for a %dx%d YUV 4:2:0 frame", i,
                    static_cast<unsigned long>(frameNumber), inputDescriptors[i].width,
                    inputDescriptors[i].height);
      inputsFit = false;
    }
    if (dumpEnabled != 0) {
      vek::mfnr::DumpImageData(buffer, i, kInputDumpName, frameNumber);
    }
    VEK_LOG_VERBOSE("[FRL_MFMODE]: frameNum %lu, i %d, input format: %d",
                    static_cast<unsigned long>(frameNumber), i, buffer.format);
  }

  VekImageList& outputBuffer = *currentOutputBuffers[0];
  VEK_LOG_VERBOSE("frame num: %d input wxh:%d %d, out wxh:%d %d", input.frameCount,
                  inputDescriptors[0].width, inputDescriptors[0].height,
                  outputBuffer.planes[0].width, outputBuffer.planes[0].height);
  __tag_FIMG_OFFSCREEN output;
  DescribeImage(outputBuffer, output);
  if (output.planes[0] == nullptr || output.planes[1] == nullptr) {
    // What the library does with a missing plane is not known: stop here.
    VEK_LOG_ERROR("out buffer is null");
    return VekResultFailed;
  }
  if (!HoldsDescribedFrame(outputBuffer, output)) {
    VEK_LOG_ERROR("Output of request %lu is too small for a %dx%d YUV 4:2:0 frame",
                  static_cast<unsigned long>(frameNumber), output.width, output.height);
    return VekResultFailed;
  }
  if (!inputsFit) {
    return VekResultFailed;
  }

  uint32_t extra = 0;
  const int32_t result =
      library.Process(llsHandle, &input, &output, &extra, &params, iso, cameraType);
  if (result != 0) {
    VEK_LOG_ERROR("LowLightShot Error: Process result %d", result);
    return VekResultFailed;
  }
  if (dumpEnabled != 0) {
    vek::mfnr::DumpImageData(outputBuffer, 0, kOutputDumpName, frameNumber);
  }
  VEK_LOG_VERBOSE("[FRL_MFMODE]: frameNum %lu, output format: %d",
                  static_cast<unsigned long>(frameNumber), outputBuffer.format);
  g_nodeInterface.cacheOps(info.outputBuffers[0], 0, 1);
  const VekImageList& lastInput = *info.inputBuffers[inputFrameCount - 1];
  GetMergedCrop(lastInput.planes[0].width, lastInput.planes[0].height);
  VEK_LOG_WARN("3rd app swmf input %d yuv data, cameraType:%d iso:%d", inputFrameCount,
               cameraType, iso);
  VEK_LOG_VERBOSE("Exit");
  return VekResultSuccess;
}

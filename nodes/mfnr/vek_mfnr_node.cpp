#include "nodes/mfnr/vek_mfnr_node.h"

#include <cutils/properties.h>

#include <cstdlib>
#include <new>

#include "nodes/common/byte_reader.h"
#include "hostinterface/node_utils.h"
#include "nodes/common/node_log.h"
#include "nodes/mfnr/low_light_library.h"
#include "nodes/mfnr/mfnr_library_state.h"

namespace {

constexpr char kDumpProperty[] = "persist.vendor.camera.ferol.llls.dump";
// The engine is told which device it runs on; this node always runs on 2.
constexpr int32_t kLowLightShotDeviceId = 2;
// The Android lens-facing tag 0x00080005 addressed as static metadata.
constexpr uint32_t kStaticLensFacingTag = 0x70080005;

constexpr char kCropRegionsSection[] = "com.oph.cropregions";
constexpr char kResidualCropTag[] = "VekNodeResidualCrop";
constexpr char kRefCropSizeSection[] = "org.tarn.camera2.ref.cropsize";
constexpr char kRefCropSizeTag[] = "RefCropSize";
constexpr char kCameraConfigurationSection[] = "com.oph.vek.cameraconfiguration";
constexpr char kPhysicalCameraConfigsTag[] = "PhysicalCameraConfigs";

// Text that is not a number counts as 0, as atoi has it.
int32_t ReadIntegerProperty(const char* name, const char* fallback) {
  char value[PROPERTY_VALUE_MAX] = {};
  property_get(name, value, fallback);
  return std::atoi(value);
}

// A library may hand back no version record, or one without texts.
const char* VersionText(const LowLightShotVersion* version, const char* LowLightShotVersion::*text) {
  if (version == nullptr || version->*text == nullptr) {
    return "unknown";
  }
  return version->*text;
}

// Asks the host for a vendor tag id; on success stores it in *tagId.
VekResult QueryTagId(const char* section, const char* tag, uint32_t* tagId) {
  VekVendorTagBaseInfo info{};
  const VekResult result = VekNodeUtils::GetVendorTagBase(section, tag, &g_nodeInterface, &info);
  if (result == VekResultSuccess) {
    *tagId = info.vendorTagBase;
  }
  return result;
}

}  // namespace

VekResult VekMFNRNode::Create(VekNodeCreateInfo& createInfo) {
  // The library's allocator hands out zero-filled memory or null.
  VekMFNRNode* const node = new (std::nothrow) VekMFNRNode();
  if (node == nullptr) {
    return VekResultNoMemory;
  }
  const VekResult result = node->Initialize(createInfo);
  if (result != VekResultSuccess) {
    delete node;
    return result;
  }
  createInfo.nodeHandle = node;
  return VekResultSuccess;
}

VekMFNRNode::~VekMFNRNode() {
  if (llsInitialized && llsHandle != nullptr) {
    if (const FerolLowLightShotFunctionTable* library = FerolLowLightShotLibrary::get()) {
      library->Uninit(&llsHandle);
    }
  }
  hostHandle = nullptr;
}

VekResult VekMFNRNode::Initialize(const VekNodeCreateInfo& createInfo) {
  VEK_LOG_VERBOSE("Enter");
  dumpEnabled = ReadIntegerProperty(kDumpProperty, "0");
  FerolLowLightShotLibrary::SetLibName(kFerolLowLightShotLibName);

  hostHandle = createInfo.hostHandle;
  nodeId = createInfo.nodeId;
  nodeCapsFlags = createInfo.nodeCapsFlags;
  VEK_LOG_VERBOSE("Node Id = %d Node Caps Flags = %d", nodeId, nodeCapsFlags);

  // The node works without the library; requests then cannot merge.
  if (!InitializeFuncPtrs()) {
    VEK_LOG_ERROR("MFNR library not loaded");
  }

  // The residual crop tag is optional; the other two are needed to
  // configure the node, and the host's code of their failed query fails the
  // creation.
  if (QueryTagId(kCropRegionsSection, kResidualCropTag, &residualCropTagId) != VekResultSuccess) {
    VEK_LOG_ERROR("Unable to get Vek node ROI crop Vendor Tag Id");
  }
  VekResult result = QueryTagId(kRefCropSizeSection, kRefCropSizeTag, &refCropSizeTagId);
  if (result != VekResultSuccess) {
    VEK_LOG_ERROR("Unable to get Vek node reference crop Vendor Tag Id");
  } else {
    result = QueryTagId(kCameraConfigurationSection, kPhysicalCameraConfigsTag,
                        &physicalCameraConfigsTagId);
    if (result != VekResultSuccess) {
      VEK_LOG_ERROR("Unable to get physical camera configs Tag Id");
    } else {
      result = GetPerCameraConfig();
      if (result != VekResultSuccess) {
        VEK_LOG_ERROR("Get per camera config failed");
      }
    }
  }

  // Read whatever the tag queries answered: a failed creation logs them too.
  // The camera's static lens facing overrides the one of the configuration.
  uint32_t id = 0;
  g_nodeInterface.getCameraId(hostHandle, &id);
  cameraId = id;
  const void* const facing =
      VekNodeUtils::GetStaticMetaData(cameraId, kStaticLensFacingTag, &g_nodeInterface, hostHandle);
  if (facing != nullptr) {
    lensFacing = static_cast<uint16_t>(vek::u32At(facing, 0));
  } else {
    VEK_LOG_ERROR("Unable to get lens facing of camera %d", cameraId);
  }
  VEK_LOG_VERBOSE("Camera Id = %d Facing = %d", cameraId, lensFacing);
  VEK_LOG_VERBOSE("Exit");
  return result;
}

bool VekMFNRNode::InitializeFuncPtrs() {
  VEK_LOG_VERBOSE("Enter");
  if (llsInitialized) {
    VEK_LOG_VERBOSE("Exit");
    return true;
  }
  const FerolLowLightShotFunctionTable* const library = FerolLowLightShotLibrary::get();
  if (library == nullptr) {
    VEK_LOG_ERROR("LowLightShot FEROL_LOW_LIGHT_SHOT_LIB null");
    return false;
  }
  if (!CreateLowLightEngine(*library)) {
    return false;
  }
  VEK_LOG_VERBOSE("Exit");
  return true;
}

bool VekMFNRNode::CreateLowLightEngine(const FerolLowLightShotFunctionTable& library,
                                       vek::LogPlace caller) {
  const int64_t status = library.Init(&llsHandle);
  if (status != 0 || llsHandle == nullptr) {
    VEK_LOG_ERROR_AT(caller, " LowLightShot Library init failed nRet:%ld",
                     static_cast<long>(status));
    return false;
  }
  llsInitialized = true;
  const LowLightShotVersion* const version = library.GetVersion();
  library.SetDeviceID(llsHandle, kLowLightShotDeviceId);
  VEK_LOG_VERBOSE_AT(caller, "LowLightShot lib version: %s %s device id: %d",
                     VersionText(version, &LowLightShotVersion::firstText),
                     VersionText(version, &LowLightShotVersion::secondText),
                     kLowLightShotDeviceId);
  return true;
}

VekResult VekMFNRNode::FlushRequest(uint64_t frameNumber) {
  // Every request finishes inside its own call, so there is nothing to cancel.
  VEK_LOG_VERBOSE("Calling algo Flush for request Id %lu from node",
                  static_cast<unsigned long>(frameNumber));
  VEK_LOG_VERBOSE("Algo Flush done for request Id %lu from node",
                  static_cast<unsigned long>(frameNumber));
  return VekResultSuccess;
}

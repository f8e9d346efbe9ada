// The crop merge reads the request's crop and reference size through the
// host's getMetadata slot itself. This program's host utility answers every
// metadata read with nothing, so a crop that arrives came through the slot.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "recording_node_host.h"
#include "log_capture.h"
#include "hostinterface/node_utils.h"
#include "nodes/mfnr/mfnr_library_state.h"
#include "nodes/mfnr/vek_mfnr_node.h"

void* VekNodeUtils::GetMetaData(uint64_t, uint32_t, VekMetadataType, VekNodeInterface*, void*) {
  return nullptr;
}

namespace {

constexpr uint32_t kInputMetadataFlag = 0x08000000;
constexpr uint32_t kCropRegionTag = 0x000D0000;
constexpr uint32_t kRefCropSizeTagId = 0x80010000;
constexpr uint32_t kResidualCropTagId = 0x80020000;
void* const kHostHandle = reinterpret_cast<void*>(0x5000);

TEST(CropMetadataSlot, RequestCropIsReadThroughTheHostSlot) {
  vek::test::RecordingNodeHost host;
  // The node reads its host services from this global table. It receives a copy, so the slots have
  // to be in place before GetMergedCrop is called.
  g_nodeInterface = *host.Interface();
  host.SetMetadataValue<std::array<uint32_t, 4>>(77, kCropRegionTag | kInputMetadataFlag,
                                                 {200, 100, 800, 600});
  host.SetMetadataValue<std::array<uint32_t, 2>>(77, kRefCropSizeTagId | kInputMetadataFlag,
                                                 {1280, 960});
  VekMFNRNode node;
  node.hostHandle = kHostHandle;
  node.refCropSizeTagId = kRefCropSizeTagId;
  node.residualCropTagId = kResidualCropTagId;
  node.currentRequestId = 77;

  node.GetMergedCrop(640, 480);

  // The frame is half the reference size: 200 * 640 / 1280 = 100, 100 * 480 / 960 = 50, 800 gives
  // 400 and 600 gives 300. These are even already, so no rounding hides a wrong quotient.
  const std::array<uint32_t, 4> expected = {100, 50, 400, 300};
  EXPECT_EQ(std::memcmp(node.mfnrCrop, expected.data(), sizeof(node.mfnrCrop)), 0)
      << node.mfnrCrop[0] << " " << node.mfnrCrop[1] << " " << node.mfnrCrop[2] << " "
      << node.mfnrCrop[3];
  const std::vector<vek::test::MetadataRead> reads = host.MetadataReads();
  // Exactly two reads, crop region first and reference size second, each with the input flag set
  // in the tag: 0x000D0000 is asked for as 0x080D0000.
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].tagId, kCropRegionTag | kInputMetadataFlag);
  EXPECT_EQ(reads[1].tagId, kRefCropSizeTagId | kInputMetadataFlag);
  for (const vek::test::MetadataRead& read : reads) {
    EXPECT_EQ(read.requestId, 77u);
    EXPECT_EQ(read.hostHandle, kHostHandle);
  }
}

// Log lines already written when the host saw the first metadata read.
const vek::test::LogCapture* g_log = nullptr;
// The getMetadata slot is a plain function pointer with no room for test data, so the callback
// reaches the capture and leaves its findings through these globals.
size_t g_linesBeforeFirstRead = 0;
bool g_read = false;

// Records the line count on the first call only, since later reads may follow further log lines.
// It reports success without filling in any entry, so the merge runs with whatever the caller had
// put there.
VekResult NoteFirstRead(MetadataAccessInfo*) {
  if (!g_read) {
    g_linesBeforeFirstRead = g_log->Lines().size();
    g_read = true;
  }
  return VekResultSuccess;
}

TEST(CropMetadataSlot, EnterIsLoggedBeforeTheReads) {
  vek::test::RecordingNodeHost host;
  g_nodeInterface = *host.Interface();
  // Replaces the slot in the global copy; the recording host's own table keeps its function.
  g_nodeInterface.getMetadata = &NoteFirstRead;
  vek::test::LogCapture capture;
  g_log = &capture;
  VekMFNRNode node;
  node.hostHandle = kHostHandle;
  node.residualCropTagId = kResidualCropTagId;

  node.GetMergedCrop(640, 480);

  ASSERT_TRUE(g_read);
  const std::vector<vek::test::LogLine> lines = capture.Lines();
  // Exactly one line at that moment means the Enter line was written and nothing else came before
  // the first read.
  ASSERT_EQ(g_linesBeforeFirstRead, 1u) << capture.Dump();
  EXPECT_NE(lines[0].message.find(" GetMergedCrop:"), std::string::npos) << lines[0].message;
  EXPECT_EQ(lines[0].message.substr(lines[0].message.size() - 6), " Enter") << lines[0].message;
  // The Exit line has to be the very last one, after whatever the merge itself logged.
  EXPECT_EQ(lines.back().message.substr(lines.back().message.size() - 5), " Exit")
      << capture.Dump();
  // The capture is a local of this test, so the global must not keep pointing at it.
  g_log = nullptr;
}

}  // namespace

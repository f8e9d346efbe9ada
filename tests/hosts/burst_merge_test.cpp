// vek_burst_merge run as a tuner runs it: a burst with one shifted frame and
// one frame with an object the others lack, merged with --diagnostics; the
// report finds the shift, the merge-weight picture shows where frames were
// rejected, and bad input ends with a reason.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "host/frame_files.h"
#include "program_run.h"

namespace vek::test {
namespace {

const std::string kTool = VEK_BURST_MERGE;
constexpr uint32_t kSize = 320;
constexpr uint32_t kShift = 3;
// The flat square only frame 2 shows, large enough that the aligner finds
// no texture to match its middle with.
constexpr uint32_t kSquareLeft = 128;
constexpr uint32_t kSquareTop = 96;
constexpr uint32_t kSquareSide = 128;
// Label band above a picture this narrow: 12 rows of text, 3 above and below.
constexpr uint32_t kLabelRows = 18;

// Smooth texture of two waves whose periods share no multiple in the frame,
// so that alignment has one answer and the noise estimate stays near zero.
uint8_t Scene(uint32_t x, uint32_t y) {
  return static_cast<uint8_t>(std::lround(100.0 + 50.0 * std::sin(x / 11.0 + y / 17.0) +
                                          40.0 * std::cos(x / 7.0 - y / 13.0)));
}

std::string WriteFrame(const ScratchFolder& folder, uint32_t frame) {
  vek::host::RgbImage image{kSize, kSize, {}};
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      uint8_t grey = Scene(x + (frame == 0 ? kShift : 0), y);
      if (frame == 2 && x >= kSquareLeft && x < kSquareLeft + kSquareSide && y >= kSquareTop &&
          y < kSquareTop + kSquareSide) {
        grey = 250;
      }
      image.pixels.insert(image.pixels.end(), {grey, grey, grey});
    }
  }
  const std::string path = folder.Path("frame" + std::to_string(frame) + ".png");
  std::string error;
  EXPECT_TRUE(vek::host::WritePng(path, image, &error)) << error;
  return path;
}

// The share of pixels in a region of a labelled diagnostic picture that
// are not white: where fewer than all frames were merged.
double NotWhite(const vek::host::RgbImage& picture, uint32_t left, uint32_t top, uint32_t width,
                uint32_t height) {
  uint32_t count = 0;
  for (uint32_t y = kLabelRows + top; y < kLabelRows + top + height; ++y) {
    for (uint32_t x = left; x < left + width; ++x) {
      count += picture.pixels[(static_cast<size_t>(y) * picture.width + x) * 3] != 255;
    }
  }
  return static_cast<double>(count) / (width * height);
}

TEST(BurstMergeToolTest, DiagnosticsShowTheShiftAndTheRejectedObject) {
  ScratchFolder folder;
  const std::string diagnostics = folder.Path("diagnostics");
  std::filesystem::create_directories(diagnostics);
  const ProgramRun run =
      RunProgram({kTool, WriteFrame(folder, 0), WriteFrame(folder, 1), WriteFrame(folder, 2),
                  "--json", "--diagnostics", diagnostics, "-o", folder.Path("merged")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["reference"], 1);
  const nlohmann::json& fields = report["displacements"];
  ASSERT_EQ(fields.size(), 2u);
  // The reference's pixel (x, y) is frame 0's (x - 3, y).
  EXPECT_EQ(fields[0]["frame"], 0);
  EXPECT_NEAR(fields[0]["meanDisplacement"][0].get<double>(), -3.0, 0.25);
  EXPECT_NEAR(fields[0]["meanDisplacement"][1].get<double>(), 0.0, 0.25);
  // Frame 2's tiles on the square look for the reference's texture far
  // away; outside it they stay put.
  EXPECT_EQ(fields[1]["frame"], 2);
  EXPECT_GT(fields[1]["longest"].get<double>(), 10.0);

  vek::host::RgbImage weight;
  std::string error;
  ASSERT_TRUE(vek::host::ReadPicture(diagnostics + "/merge_weight.png", &weight, &error)) << error;
  ASSERT_EQ(weight.width, kSize);
  // Frame 2 is rejected on parts of the square; left of it every frame is
  // merged, but for the 3 columns frame 0 does not cover.
  EXPECT_GT(NotWhite(weight, kSquareLeft, kSquareTop, kSquareSide, kSquareSide), 0.05);
  EXPECT_LT(NotWhite(weight, 16, 16, kSquareLeft - 32, kSize - 32), 0.01);
  EXPECT_GT(NotWhite(weight, 0, 16, kShift, kSize - 32), 0.9);

  for (const char* file : {"displacement_frame0.png", "displacement_frame2.png",
                           "noise_left.png", "noise_model.png"}) {
    vek::host::RgbImage picture;
    EXPECT_TRUE(vek::host::ReadPicture(diagnostics + "/" + file, &picture, &error)) << error;
  }
  EXPECT_EQ(ReadFile(diagnostics + "/noise_model.txt").rfind("luma variance = ", 0), 0u);
  EXPECT_EQ(std::filesystem::file_size(folder.Path("merged.nv12")), kSize * kSize * 3 / 2);
}

TEST(BurstMergeToolTest, BadInputEndsWithOneLineReason) {
  ScratchFolder folder;
  const std::string frame = WriteFrame(folder, 1);
  vek::host::RgbImage small{4, 4, std::vector<uint8_t>(4 * 4 * 3, 0)};
  std::string error;
  ASSERT_TRUE(vek::host::WritePng(folder.Path("small.png"), small, &error));
  struct Case {
    std::vector<std::string> args;
    int exitStatus;
    std::string message;
  };
  const Case cases[] = {
      {{}, kMissingRequired, "files is required"},
      {{frame, folder.Path("small.png")}, 1, "4x4 differs from the first frame's 320x320"},
      {{frame, "--threads", "0"}, 1, "an engine option is out of its range"},
      {{frame, "--merge-tolerance", "-1"}, 1, "an engine option is out of its range"},
      {{frame, "--diagnostics", folder.Path("nowhere")}, kInvalidValue, "--diagnostics"},
      {{folder.Write("raw.nv12", "abc")}, 1, "raw NV12 input needs --width and --height"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.message);
    std::vector<std::string> args{kTool};
    args.insert(args.end(), testCase.args.begin(), testCase.args.end());
    const ProgramRun run = RunProgram(args);
    EXPECT_EQ(run.exitStatus, testCase.exitStatus) << run.err;
    EXPECT_NE(run.err.find(testCase.message), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace vek::test

// vek_camera_host replay run as a user runs it: a capture through the PC
// host with the node's dump switched on leaves dumps that replay merges
// back into the same output; a request without its output dump is merged
// only; a difference beyond --tolerance fails; bad dumps are refused before
// anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "host/frame_files.h"
#include "program_run.h"

namespace vek::test {
namespace {

namespace fs = std::filesystem;
const std::string kHost = VEK_CAMERA_HOST;
// 480 x 480 frames in the node's 512-aligned buffers: every dump carries
// stride and scanline padding.
constexpr char kSide[] = "480";
// 480 rounded up to 512 leaves 32 padding bytes in each row and 32 spare luma rows, so one dump
// takes 512 x 512 x 1.5 = 393216 bytes.
constexpr uint32_t kPadded = 512;

// A still burst of frames captured through the node with its dump on; the
// dumps land in <folder>/device/data/vendor/camera.
class DumpedCapture {
 public:
  // Does the whole capture, so a constructed object already has its dumps. A failed run is only
  // recorded with EXPECT, because the ASSERT macros return from the function and can't be used in
  // a constructor; the test then goes on.
  explicit DumpedCapture(uint32_t frames) {
    const std::string properties =
        folder_.Write("dump.prop", "persist.vendor.camera.ferol.llls.dump=1\n");
    fs::create_directories(Dumps());
    // Made in advance and left empty: replay writes here, and the bad-dump test uses it both as a
    // folder without dumps and to show that nothing was written.
    fs::create_directories(Outputs());
    // The noise makes the burst's frames differ, so merging them has an effect. LD_LIBRARY_PATH is
    // passed empty so that the caller's own search path doesn't decide which libraries are loaded.
    const ProgramRun run =
        RunProgram({kHost, "mfnr", "--json", "--width", kSide, "--height", kSide, "--frames",
                    std::to_string(frames), "--noise", "10", "--properties", properties,
                    "--device-root", folder_.Path("device"), "-o", folder_.Path("captured")},
                   {"LD_LIBRARY_PATH="});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
  }
  std::string Dumps() const { return folder_.Path("device/data/vendor/camera"); }
  std::string Outputs() const { return folder_.Path("replayed"); }
  std::string Path(const std::string& name) const { return folder_.Path(name); }
  // The dump file whose name holds part.
  std::string Dump(const std::string& part) const {
    // Directory order is unspecified and the first match wins, so part has to fit a single dump,
    // as "LLS_input_1_512x512_0" does.
    for (const auto& entry : fs::directory_iterator(Dumps())) {
      if (entry.path().filename().string().find(part) != std::string::npos) {
        return entry.path().string();
      }
    }
    // Fails the test but returns an empty path, so the caller carries on and may report follow-on
    // errors.
    ADD_FAILURE() << "no dump named *" << part << "*";
    return "";
  }

 private:
  ScratchFolder folder_;
};

// The frames' size is 480 x 480 unless arguments give --width.
ProgramRun Replay(const std::vector<std::string>& arguments) {
  std::vector<std::string> args{kHost, "replay", "--json"};
  // The default size is left out when a test brings its own, as each size option would otherwise
  // be given twice.
  if (std::find(arguments.begin(), arguments.end(), "--width") == arguments.end()) {
    args.insert(args.end(), {"--width", kSide, "--height", kSide});
  }
  args.insert(args.end(), arguments.begin(), arguments.end());
  return RunProgram(args, {"LD_LIBRARY_PATH="});
}

// Stride and scanline describe the file, not the picture. Padding doesn't enter the returned
// planes, so a 512 x 512 dump and a packed 480 x 480 file of the same picture compare equal.
vek::host::Nv12Frame ReadFrame(const std::string& path, uint32_t stride, uint32_t scanline) {
  vek::host::Nv12Frame frame;
  std::string error;
  EXPECT_TRUE(vek::host::ReadNv12File(path, {480, 480, stride, scanline}, &frame, &error)) << error;
  return frame;
}

TEST(CameraHostReplayTest, DumpsOfACaptureMergeBackIntoTheSameOutput) {
  const DumpedCapture capture(4);
  // With tolerance 0 any differing sample is an error, so exit status 0 already means an exact
  // match; the report is checked on top of that.
  const ProgramRun run =
      Replay({capture.Dumps(), "--tolerance", "0", "--require-merge", "-o", capture.Outputs()});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  ASSERT_EQ(report["requests"].size(), 1u);
  const nlohmann::json& request = report["requests"][0];
  EXPECT_EQ(request["frameNumber"], 1);
  ASSERT_EQ(request["inputs"].size(), 4u);
  for (size_t index = 0; index < 4; ++index) {
    // Inputs must be listed in burst order, 0 to 3 by the number that ends the name, whatever
    // order the folder yields them in.
    EXPECT_NE(request["inputs"][index].get<std::string>().find(
                  "_LLS_input_1_512x512_" + std::to_string(index) + ".nv12"),
              std::string::npos);
  }
  EXPECT_EQ(request["layout"], nlohmann::json({{"stride", kPadded}, {"scanline", kPadded}}));
  EXPECT_EQ(request["merge"]["merged"], true);
  EXPECT_EQ(request["comparison"]["identical"], true);
  EXPECT_EQ(request["comparison"]["luma"]["largestDifference"], 0);
  // Identical planes have an infinite PSNR, for which JSON has no number, hence the text.
  EXPECT_EQ(request["comparison"]["chroma"]["psnrDb"], "inf");

  // Byte for byte: the replayed frame, the capture's own output and the
  // phone's output dump.
  const vek::host::Nv12Frame replayed = ReadFrame(capture.Outputs() + "/frame1_pc.nv12", 480, 480);
  const vek::host::Nv12Frame captured = ReadFrame(capture.Path("captured.nv12"), 480, 480);
  const vek::host::Nv12Frame dumped = ReadFrame(capture.Dump("LLS_output"), kPadded, kPadded);
  EXPECT_TRUE(replayed.luma == dumped.luma && replayed.chroma == dumped.chroma);
  EXPECT_TRUE(captured.luma == dumped.luma && captured.chroma == dumped.chroma);
  vek::host::RgbImage picture;
  std::string error;
  ASSERT_TRUE(
      vek::host::ReadPicture(capture.Outputs() + "/frame1_difference.png", &picture, &error))
      << error;
  EXPECT_EQ(picture.pixels, std::vector<uint8_t>(480u * 480u * 3u, 0));  // black: no difference
  // phone | PC | difference, labelled above and captioned below.
  ASSERT_TRUE(vek::host::ReadPicture(capture.Outputs() + "/frame1_side_by_side.png", &picture,
                                   &error))
      << error;
  // Three pictures 480 wide with two gaps of 8 make 1456; the height is 36 + 480 + 36 = 552.
  EXPECT_EQ(picture.width, 3u * 480u + 2u * 8u);
  EXPECT_EQ(picture.height, 36u + 480u + 36u);
}

TEST(CameraHostReplayTest, RequestWithoutOutputDumpIsMergedOnly) {
  const DumpedCapture capture(2);
  fs::remove(capture.Dump("LLS_output"));
  // Tolerance 0 is given although there is nothing to compare with: an absent output dump must not
  // count as a difference.
  const ProgramRun run = Replay({capture.Dumps(), "--tolerance", "0", "-o", capture.Outputs()});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const nlohmann::json request = nlohmann::json::parse(run.out)["requests"][0];
  EXPECT_EQ(request["merge"]["merged"], true);
  EXPECT_FALSE(request.contains("comparison"));
  EXPECT_FALSE(request.contains("phoneOutput"));
  EXPECT_TRUE(fs::exists(capture.Outputs() + "/frame1_pc.nv12"));
  EXPECT_FALSE(fs::exists(capture.Outputs() + "/frame1_side_by_side.png"));
}

// The averaging library merges otherwise than the phone's engine did: the
// difference is reported, and an error only against a tolerance.
TEST(CameraHostReplayTest, DifferenceBeyondToleranceFails) {
  const DumpedCapture capture(3);
  const std::string average = std::string(VEK_LOW_LIGHT_DIR) + "/average";
  // No tolerance here, so the difference is reported and the exit status stays 0.
  const ProgramRun reported = Replay({capture.Dumps(), "--low-light-dir", average});
  ASSERT_EQ(reported.exitStatus, 0) << reported.err;
  const nlohmann::json comparison =
      nlohmann::json::parse(reported.out)["requests"][0]["comparison"];
  EXPECT_EQ(comparison["identical"], false);
  const uint32_t largest = comparison["luma"]["largestDifference"];
  // The runs below depend on this: without a real difference, tolerance 0 would pass as well.
  EXPECT_GT(largest, 0u);
  EXPECT_FALSE(comparison.contains("withinTolerance"));

  // 255 is the largest difference two 8-bit samples can have, so this run passes however the
  // library merges, while 0 in the next run fails on the smallest one.
  const ProgramRun within =
      Replay({capture.Dumps(), "--low-light-dir", average, "--tolerance", "255"});
  EXPECT_EQ(within.exitStatus, 0) << within.err;
  const ProgramRun beyond =
      Replay({capture.Dumps(), "--low-light-dir", average, "--tolerance", "0"});
  EXPECT_EQ(beyond.exitStatus, 1);
  EXPECT_NE(beyond.err.find("frame 1: the PC's output differs from the phone's by up to"),
            std::string::npos)
      << beyond.err;
}

TEST(CameraHostReplayTest, BadDumpsEndWithOneLineReasonAndNothingWritten) {
  const DumpedCapture capture(2);
  // A genuine dump is the source of each bad one, so only the name, the length or the index is
  // wrong.
  const std::string input = capture.Dump("LLS_input_1_512x512_0");
  const std::string malformed = capture.Path("malformed");
  fs::create_directories(malformed);
  fs::copy_file(input, malformed + "/frame0.nv12");
  const std::string truncated = capture.Path("truncated");
  fs::create_directories(truncated);
  const std::string shortDump = truncated + "/5_LLS_input_1_512x512_0.nv12";
  fs::copy_file(input, shortDump);
  // Cut to 1000 bytes while the name still promises 512 x 512, which needs 393216.
  fs::resize_file(shortDump, 1000);
  const std::string gap = capture.Path("gap");
  fs::create_directories(gap);
  // Index 1 without an index 0. The message calls it frame 1, so the frame number is the figure
  // after "input_", not the leading 5.
  fs::copy_file(input, gap + "/5_LLS_input_1_512x512_1.nv12");
  struct Case {
    std::vector<std::string> args;
    int exitStatus;
    std::string message;
  };
  // Each size breaks one rule: 640 exceeds the stride of 512, and 478 x 479 fits but has an odd
  // height. The tolerance 256 is one above the 8-bit maximum and is refused by the option parser.
  // The empty "replayed" folder stands in for a folder without dumps and for one without a
  // library.
  const Case cases[] = {
      {{malformed}, 1, malformed + "/frame0.nv12: not a frame dump name"},
      {{truncated}, 1, shortDump + ": 1000 bytes, but stride 512 x scanline 512 x 1.5 is 393216"},
      {{gap}, 1, "frame 1: input 0 is missing"},
      {{capture.Dumps(), "--width", "640", "--height", "480"},
       1,
       "a 640x480 frame does not fit stride 512"},
      {{capture.Dumps(), "--width", "478", "--height", "479"}, 1, "must be even"},
      {{capture.Path("nowhere")}, 1, "nowhere: no such file or folder"},
      {{capture.Path("replayed")}, 1, "no frame dumps (*.nv12) in"},
      {{capture.Dumps(), "--tolerance", "256"}, kInvalidValue, "--tolerance"},
      {{capture.Dumps(), "--low-light-dir", capture.Path("replayed")}, 1, "--low-light-dir: "},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.message);
    std::vector<std::string> args = testCase.args;
    args.insert(args.end(), {"-o", capture.Outputs()});
    const ProgramRun run = Replay(args);
    EXPECT_EQ(run.exitStatus, testCase.exitStatus) << run.err;
    EXPECT_NE(run.err.find(testCase.message), std::string::npos) << run.err;
    // The parser's own errors add a line pointing to --help.
    if (testCase.exitStatus == 1) {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // Checked after each case in the shared output folder, so a file left by one case fails it and
    // the cases after it.
    EXPECT_TRUE(fs::is_empty(capture.Outputs()));
  }
  // Started directly, because Replay would add the missing size itself.
  const ProgramRun noSize = RunProgram({kHost, "replay", capture.Dumps()});
  EXPECT_EQ(noSize.exitStatus, kMissingRequired);
  EXPECT_NE(noSize.err.find("--width is required"), std::string::npos) << noSize.err;
}

}  // namespace
}  // namespace vek::test

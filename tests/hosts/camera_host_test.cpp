// vek_camera_host run as a user runs it, through the real node libraries:
// a burst from PNG files merged into NV12 and PNG outputs that agree, a
// synthesised burst with its PSNR, side-by-side picture and options, an RTB
// request sequence row by row, and a table of bad inputs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "host/frame_files.h"
#include "program_run.h"

namespace vek::test {
namespace {

// The build must define this macro as a string literal. One test also copies the file it names, so
// it has to be a real path and not a bare command name.
const std::string kHost = VEK_CAMERA_HOST;

// The predictable averaging variant of the low-light library when it is
// built, the real one otherwise.
std::string LowLightPath() {
  // The folder is looked up on each call, so the choice follows what the build tree holds when the
  // test runs.
  const std::string average = std::string(VEK_LOW_LIGHT_DIR) + "/average";
  // The result is a whole NAME=value entry, ready to go into the environment list that RunProgram
  // takes.
  return "LD_LIBRARY_PATH=" +
         (std::filesystem::exists(average) ? average : std::string(VEK_LOW_LIGHT_DIR) + "/real");
}

// A caller that passes its own environment replaces the default list entirely, so LowLightPath()
// is then not applied. Tests that need an empty LD_LIBRARY_PATH rely on this.
ProgramRun Mfnr(const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment = {LowLightPath()}) {
  // --json is always given, so callers can parse run.out as one JSON document. The caller's
  // arguments follow the subcommand, where mfnr reads its own options and files.
  std::vector<std::string> args{kHost, "mfnr", "--json"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return RunProgram(args, environment);
}

// Grey frames whose values step by 3 from frame to frame: the mean of three
// is frame 1 exactly, whatever the rounding.
constexpr uint32_t kWidth = 640;  // the node merges only frames wider than 639 (or higher than 479)
// Far below the height limit, so the width of 640 alone qualifies these frames for merging. It
// must stay even, because NV12 keeps one chroma row for two luma rows.
constexpr uint32_t kHeight = 16;
uint8_t GreyValue(uint32_t frame, uint32_t x, uint32_t y) {
  // At x = 10, y = 2 the pattern is 96, so frames 0, 1 and 2 hold 136, 139 and 142, whose mean is
  // 139. The pattern reaches at most 149, so frame 2 peaks at 40 + 149 + 6 = 195. The cast would
  // start to wrap at frame 23, and the mean would then no longer be the middle frame.
  return static_cast<uint8_t>(40 + (7 * x + 13 * y) % 150 + 3 * frame);
}

std::string WriteGreyFrame(const ScratchFolder& folder, uint32_t frame) {
  vek::host::RgbImage image;
  image.width = kWidth;
  image.height = kHeight;
  // Rows must be the outer loop: pixels are appended, so the order of the loops is the order in
  // the picture.
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint8_t grey = GreyValue(frame, x, y);
      // Equal red, green and blue make the luma equal to the grey value and both chroma values
      // 128, which is what the tests compare with.
      image.pixels.insert(image.pixels.end(), {grey, grey, grey});
    }
  }
  // The frame number keeps the files of one burst apart. Writing the same frame twice into a
  // folder replaces the first file.
  const std::string path = folder.Path("frame" + std::to_string(frame) + ".png");
  std::string error;
  // EXPECT and not ASSERT, because ASSERT macros return without a value and do not compile in a
  // function that returns a string. After a failure the path is still returned and the test goes
  // on.
  EXPECT_TRUE(vek::host::WritePng(path, image, &error)) << error;
  return path;
}

TEST(CameraHostTest, MfnrMergesPngFramesAndWritesTheMergedFrameAsNv12AndPng) {
  ScratchFolder folder;
  const std::vector<std::string> frames{WriteGreyFrame(folder, 0), WriteGreyFrame(folder, 1),
                                        WriteGreyFrame(folder, 2)};
  // The value of -o is a stem: the host adds .nv12 and .png to it, and the test reads both files
  // below.
  const ProgramRun run = Mfnr({frames[0], frames[1], frames[2], "-o", folder.Path("merged")});
  // This has to stop the test, since parsing the output of a failed run could throw and hide the
  // message in run.err.
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["result"], 0);
  // Without --crop the reported crop is the whole frame, as left, top, width and height.
  EXPECT_EQ(report["residualCrop"], nlohmann::json({0, 0, kWidth, kHeight}));
  EXPECT_FALSE(report.contains("psnrDb"));  // no clean original for files

  vek::host::Nv12Frame merged;
  std::string error;
  // The packed layout has no padding, so the file must hold 640 x 16 x 1.5 = 15360 bytes. A file
  // written with padding would be refused here by its size.
  ASSERT_TRUE(vek::host::ReadNv12File(
      folder.Path("merged.nv12"), vek::host::Nv12Layout::Packed(kWidth, kHeight), &merged, &error))
      << error;
  vek::host::RgbImage picture;
  ASSERT_TRUE(vek::host::ReadPicture(folder.Path("merged.png"), &picture, &error)) << error;
  // Both sizes must hold before the loop, which computes pixel offsets from kWidth and kHeight and
  // would read past the end of a smaller picture.
  ASSERT_EQ(picture.width, kWidth);
  ASSERT_EQ(picture.height, kHeight);
  int wrongLuma = 0;
  int pngDiffers = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      // The comparison adds 0 or 1, so one count covers all 10240 pixels and a bad merge gives one
      // failure instead of thousands.
      wrongLuma += merged.Y(x, y) != GreyValue(1, x, y);
      const uint8_t* rgb = &picture.pixels[(static_cast<size_t>(y) * kWidth + x) * 3];
      // With chroma at 128 the conversion back to RGB adds nothing to the luma, so each of the
      // three channels must equal Y. A pixel counts once even if all three differ.
      pngDiffers +=
          rgb[0] != merged.Y(x, y) || rgb[1] != merged.Y(x, y) || rgb[2] != merged.Y(x, y);
    }
  }
  EXPECT_EQ(wrongLuma, 0);
  EXPECT_EQ(pngDiffers, 0);
  // ASSERT ends the test at the first wrong byte, so a bad chroma plane is reported once and not
  // for each byte.
  for (uint8_t chroma : merged.chroma) ASSERT_EQ(chroma, 128);
}

// The grey frame as a raw NV12 file in a padded buffer, as a pipeline
// buffer or the node's dump holds it: padding bytes 255, chroma 128.
std::string WritePaddedGreyFrame(const ScratchFolder& folder, uint32_t frame, uint32_t stride,
                                 uint32_t scanline) {
  // For stride 704 and scanline 20 this is 14080 luma bytes and 7040 chroma bytes, 21120 in all.
  // The grey values stop at 195, so a padding byte of 255 taken for picture data shows up as wrong
  // luma.
  std::string bytes(static_cast<size_t>(stride) * scanline * 3 / 2, '\xff');
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      // Rows start a stride apart, not a width apart. With stride 704 the last 64 bytes of each
      // row keep their 255.
      bytes[static_cast<size_t>(y) * stride + x] = static_cast<char>(GreyValue(frame, x, y));
    }
  }
  // Chroma follows all the scanline rows, padding rows included: at byte 20 x 704 = 14080 here,
  // not at 16 x 704 = 11264 where the picture rows end.
  const size_t chromaStart = static_cast<size_t>(stride) * scanline;
  for (uint32_t y = 0; y < kHeight / 2; ++y) {
    // Half as many rows as luma, each with 320 interleaved U and V pairs, which is again kWidth
    // bytes. The stride is the same as for luma.
    std::fill_n(bytes.begin() + chromaStart + static_cast<size_t>(y) * stride, kWidth, '\x80');
  }
  return folder.Write("frame" + std::to_string(frame) + ".nv12", bytes);
}

// Options before, between and after the files; padded rows and rows beyond
// the height are skipped, so the average of the three is frame 1 exactly.
TEST(CameraHostTest, MfnrReadsPaddedRawFramesWithOptionsAnywhere) {
  ScratchFolder folder;
  const std::vector<std::string> frames{WritePaddedGreyFrame(folder, 0, 704, 20),
                                        WritePaddedGreyFrame(folder, 1, 704, 20),
                                        WritePaddedGreyFrame(folder, 2, 704, 20)};
  // Each file stands right after an option that takes a fixed number of values, four for --crop
  // and two for --reference-size, so an option that took one value too many would swallow a frame.
  // The layout options come partly after the files they describe, so they must apply to the whole
  // burst and not just to later files.
  const ProgramRun run =
      Mfnr({"--crop", "0", "0", "320", "16", frames[0], "--reference-size", "640", "16",
            frames[1], "--width", "640", "--height", "16", frames[2], "--stride", "704",
            "--scanline", "20", "-o", folder.Path("merged")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  // A frame swallowed by an option, or an option value taken for a file, would change this count.
  EXPECT_EQ(report["frames"], 3);
  // The reference size equals the frame size, so the crop comes back with the numbers it was
  // given.
  EXPECT_EQ(report["residualCrop"], nlohmann::json({0, 0, 320, 16}));
  vek::host::Nv12Frame merged;
  std::string error;
  // The inputs are padded but the merged file is packed, so it is read with the plain frame size
  // and not with stride 704.
  ASSERT_TRUE(vek::host::ReadNv12File(
      folder.Path("merged.nv12"), vek::host::Nv12Layout::Packed(kWidth, kHeight), &merged, &error))
      << error;
  int wrongLuma = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) wrongLuma += merged.Y(x, y) != GreyValue(1, x, y);
  }
  EXPECT_EQ(wrongLuma, 0);
  for (uint8_t chroma : merged.chroma) ASSERT_EQ(chroma, 128);
}

// A smooth scene with a few sharp edges, larger than the frames.
std::string WriteScene(const ScratchFolder& folder) {
  vek::host::RgbImage scene;
  // The frames cut from the scene are 480 x 480, which leaves 40 pixels to spare in each
  // direction. A scene without enough room for the frames and their shift is refused, as the table
  // of bad inputs shows.
  scene.width = 520;
  scene.height = 520;
  for (uint32_t y = 0; y < scene.height; ++y) {
    for (uint32_t x = 0; x < scene.width; ++x) {
      // Squares of 40 pixels alternate, and only red carries the step. Along row 0, red is 60 + 9
      // + 40 = 109 at x = 39 and 60 + 10 = 70 at x = 40. The largest possible red, 60 + 129 + 40 =
      // 229, still fits a byte.
      const bool edge = (x / 40 + y / 40) % 2 == 0;
      scene.pixels.insert(scene.pixels.end(),
                          {static_cast<uint8_t>(60 + x / 4 + (edge ? 40 : 0)),
                           static_cast<uint8_t>(80 + y / 4), static_cast<uint8_t>(120)});
    }
  }
  std::string error;
  EXPECT_TRUE(vek::host::WritePng(folder.Path("scene.png"), scene, &error)) << error;
  return folder.Path("scene.png");
}

TEST(CameraHostTest, MfnrSynthesisedBurstIsMergedCroppedAndPictured) {
  ScratchFolder folder;
  // The columns hide the pairing: --crop takes 100, 50, 200 and 150, and --reference-size takes
  // 480 and 480. A height of 480 is just over the node's limit of 479. Averaging six frames with
  // independent noise can gain up to 10 log10(6) = 7.8 dB, so the 3 dB asked for below leaves room
  // for imperfect alignment.
  const ProgramRun run = Mfnr({"--scene",  WriteScene(folder),
                               "--width",  "480",
                               "--height", "480",
                               "--frames", "6",
                               "--noise",  "12",
                               "--crop",   "100",
                               "50",       "200",
                               "150",      "--reference-size",
                               "480",      "480",
                               "-o",       folder.Path("out")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["result"], 0);
  EXPECT_EQ(report["residualCrop"], nlohmann::json({100, 50, 200, 150}));
  // Six frames of a still scene: merging takes off well over 3 dB of noise.
  EXPECT_GT(report["psnrDb"]["merged"].get<double>(),
            report["psnrDb"]["inputFrame"].get<double>() + 3.0);

  // 345600 bytes, the packed size: the output has the full frame size, so the crop is reported but
  // not cut out of the file.
  EXPECT_EQ(std::filesystem::file_size(folder.Path("out.nv12")), 480u * 480u * 3u / 2u);
  vek::host::RgbImage sideBySide;
  std::string error;
  ASSERT_TRUE(vek::host::ReadPicture(folder.Path("out_side_by_side.png"), &sideBySide, &error))
      << error;
  EXPECT_EQ(sideBySide.width, 3u * 480u + 2u * 8u);  // three frames, two 8-pixel gaps
  // Label and caption bands of text at scale 2: 24 rows and 6 above and below.
  EXPECT_EQ(sideBySide.height, 36u + 480u + 36u);
}

TEST(CameraHostTest, MfnrPropertyFileAndDeviceRootSwitchOnTheFrameDump) {
  ScratchFolder folder;
  const std::string properties =
      folder.Write("build.prop", "persist.vendor.camera.ferol.llls.dump=1\n");
  // The device path /data/vendor/camera placed under the folder that is later given as
  // --device-root.
  const std::string dumps = folder.Path("device/data/vendor/camera");
  // Created before the run and left empty, so anything in it afterwards came from the host.
  // is_empty() would also throw if the folder did not exist.
  std::filesystem::create_directories(dumps);
  const ProgramRun run =
      Mfnr({"--scene", WriteScene(folder), "--width", "480", "--height", "480", "--frames", "2",
            "--properties", properties, "--device-root", folder.Path("device")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_FALSE(std::filesystem::is_empty(dumps));
}

TEST(CameraHostTest, RtbSequenceGivesOneRowPerRequest) {
  ScratchFolder folder;
  // Two cameras, the tele's focal length larger: the node recommends the
  // camera of entry 1 with both active. The second request's timestamp is
  // missing, so it takes two calls; the third names a master no camera has,
  // so input buffer 0 (camera 4) is copied.
  const std::string sequence = folder.Write("sequence.json", R"({
    "cameras": [{"id": 4, "focalLength": 4.7, "port": 20},
                {"id": 6, "focalLength": 6.9, "port": 21}],
    "primary": 4,
    "requests": [{"master": 6}, {"master": 6, "timestamp": false}, {"master": 9}]})");
  const ProgramRun run = RunProgram({kHost, "rtb", "--json", "--sequence", sequence});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // This must be a copy and not a reference: parse() returns a temporary, and a reference to its
  // "rows" would dangle after this statement.
  const nlohmann::json rows = nlohmann::json::parse(run.out)["rows"];
  // The loop below uses the row index on the expected table as well, so a wrong count has to stop
  // the test here.
  ASSERT_EQ(rows.size(), 3u);
  struct Row {
    bool waited;
    uint32_t currentMaster;
    uint32_t recommendedMaster;
    uint32_t activeMask;
    uint64_t processed;
    uint32_t copiedFrom;
  };
  // The mask counts cameras by their place in the list and not by id, so both active is binary 11,
  // or 3. The second request uses calls 2 and 3 and therefore ends with processed frame 3, which
  // makes the third request frame 4. That request still reports master 9 as current, although the
  // image comes from camera 4.
  const Row expected[] = {{false, 6, 6, 3, 1, 6}, {true, 6, 6, 3, 3, 6}, {false, 9, 6, 3, 4, 4}};
  for (size_t index = 0; index < rows.size(); ++index) {
    SCOPED_TRACE("request " + std::to_string(index + 1));
    EXPECT_EQ(rows[index]["result"], 0);
    EXPECT_EQ(rows[index]["waitedForTimestamp"], expected[index].waited);
    EXPECT_EQ(rows[index]["currentMasterId"], expected[index].currentMaster);
    EXPECT_EQ(rows[index]["recommendedMasterId"], expected[index].recommendedMaster);
    EXPECT_EQ(rows[index]["activeCameraMask"], expected[index].activeMask);
    EXPECT_EQ(rows[index]["processedFrameNumber"], expected[index].processed);
    EXPECT_EQ(rows[index]["copiedFromCameraId"], expected[index].copiedFrom);
  }
}

// Without LD_LIBRARY_PATH the program loads the burst-merge engine's
// library of its own build and names it.
TEST(CameraHostTest, MfnrFindsTheLowLightLibraryOfItsBuild) {
  ScratchFolder folder;
  // The last argument replaces the default environment with an empty library path, so the library
  // has to be found by the program itself. --require-merge turns a copied frame into a failure, so
  // exit status 0 already tells that a merge took place.
  const ProgramRun run = Mfnr({"--scene", WriteScene(folder), "--width", "480", "--height", "480",
                               "--frames", "2", "--require-merge"},
                              {"LD_LIBRARY_PATH="});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const nlohmann::json merge = nlohmann::json::parse(run.out)["merge"];
  EXPECT_EQ(merge["merged"], true);
  // canonical() resolves symbolic links and throws if the file is missing. The reported path must
  // therefore be the resolved one too.
  EXPECT_EQ(merge["library"]["path"],
            std::filesystem::canonical(std::string(VEK_LOW_LIGHT_DIR) +
                                       "/real/libferol_low_light_shot.so")
                .string());
  // The braces build a JSON array of two strings, so both the values and their order are compared.
  EXPECT_EQ(merge["library"]["version"],
            nlohmann::json({"FerolLowLightShot-PC", "burst-merge-1.0"}));
  EXPECT_EQ(run.err.find("COPIED"), std::string::npos) << run.err;
}

// Each way the node ends up copying the last frame: reported as a copy with
// its reason (a warning, exit 0), and an error with --require-merge.
TEST(CameraHostTest, MfnrCopyIsReportedAndRefusedWithRequireMerge) {
  ScratchFolder folder;
  const std::string scene = WriteScene(folder);
  const std::string mfnrOff = folder.Write("off.prop", "persist.vendor.camera.enablemfnr=0\n");
  // A copy of the program has no build beside it to find a library in.
  std::filesystem::create_directories(folder.Path("alone"));
  const std::string lonelyHost = folder.Path("alone/vek_camera_host");
  // copy_file keeps the permission bits, so the copy can be run. It fails if the target exists,
  // which the fresh scratch folder rules out.
  std::filesystem::copy_file(kHost, lonelyHost);
  struct Case {
    std::string host;
    std::vector<std::string> args;
    std::string reason;
  };
  // Each reason is the start of what the host prints and may be cut short, as in the third case,
  // where the loader's own text goes on. The 320x240 case misses both limits, because a width over
  // 639 or a height over 479 would be enough to merge.
  const Case cases[] = {
      {kHost,
       {"--properties", mfnrOff},
       "MFNR is switched off (persist.vendor.camera.enablemfnr=0)"},
      {kHost,
       {"--width", "320", "--height", "240"},
       "the frame, 320x240, is below the node's merge size"},
      {lonelyHost,
       {},
       "no low-light library (libferol_low_light_shot.so: cannot open shared object"},
      {kHost,
       {"--low-light-dir", std::string(VEK_LOW_LIGHT_DIR) + "/init_fails"},
       "the node did not run its multi-frame step"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.reason);
    std::vector<std::string> args{testCase.host, "mfnr",     "--json", "--scene",
                                  scene,         "--frames", "2"};
    // The default size is added only when the case brings none, so --width is not given twice and
    // the 320x240 case keeps its small frame.
    if (std::find(testCase.args.begin(), testCase.args.end(), "--width") == testCase.args.end()) {
      args.insert(args.end(), {"--width", "480", "--height", "480"});
    }
    args.insert(args.end(), testCase.args.begin(), testCase.args.end());
    // The empty path matters most for the lonely copy: a library folder inherited from the
    // caller's environment could let it merge after all.
    const ProgramRun copied = RunProgram(args, {"LD_LIBRARY_PATH="});
    ASSERT_EQ(copied.exitStatus, 0) << copied.err;
    const nlohmann::json merge = nlohmann::json::parse(copied.out)["merge"];
    EXPECT_EQ(merge["merged"], false);
    EXPECT_EQ(merge["copied"], true);
    // Exactly one reason, so a cause that leads to another does not list both.
    ASSERT_EQ(merge["reasons"].size(), 1u) << merge;
    EXPECT_NE(merge["reasons"][0].get<std::string>().find(testCase.reason), std::string::npos)
        << merge;
    // Here the reason must follow the colon directly, which is stricter than the search in the
    // JSON report above.
    EXPECT_NE(copied.err.find("warning: the output is the last input frame COPIED, not merged: " +
                              testCase.reason),
              std::string::npos)
        << copied.err;

    // The same arguments run again with only this flag added, so the change from warning to error
    // can come from nothing else.
    args.push_back("--require-merge");
    const ProgramRun refused = RunProgram(args, {"LD_LIBRARY_PATH="});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.err.find("error: the output is the last input frame COPIED, not merged: " +
                               testCase.reason),
              std::string::npos)
        << refused.err;
  }
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search moves on by one character, so overlapping matches count: "aa" is found twice in
  // "aaa". An empty part would match at each position and at the end, three times in "ab".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(CameraHostTest, LibraryLinesGoToTheLogFileAndDistinctErrorsToTheTerminal) {
  ScratchFolder folder;
  const std::string verboseLine = "Number of linked cameras 3";
  // The node logs this error on every call; the sweep makes 19.
  const std::string everyCallError = "E VEKDUMMYRTB: request_processing.cpp";

  // Without --sequence the command runs its built-in sweep, which needs no input file.
  const ProgramRun quiet = RunProgram({kHost, "rtb", "--log", folder.Path("quiet.log")});
  ASSERT_EQ(quiet.exitStatus, 0) << quiet.err;
  // One line shown and 18 reported as repeats add up to the 19 calls. The log file below must hold
  // all 19, because repeats are held back only from the terminal.
  EXPECT_EQ(Occurrences(quiet.err, everyCallError), 1u) << quiet.err;
  EXPECT_NE(quiet.err.find("18 repeated library error lines not shown"), std::string::npos);
  EXPECT_EQ(quiet.err.find(verboseLine), std::string::npos);
  const std::string log = ReadFile(folder.Path("quiet.log"));
  EXPECT_EQ(Occurrences(log, everyCallError), 19u);
  EXPECT_EQ(Occurrences(log, verboseLine), 1u);

  const ProgramRun verbose =
      RunProgram({kHost, "rtb", "--verbose", "--log", folder.Path("verbose.log")});
  ASSERT_EQ(verbose.exitStatus, 0) << verbose.err;
  // --verbose lifts both limits on the terminal: repeated errors are no longer folded and the
  // informational line appears too.
  EXPECT_EQ(Occurrences(verbose.err, everyCallError), 19u);
  EXPECT_EQ(Occurrences(verbose.err, verboseLine), 1u);
}

TEST(CameraHostTest, BadInputEndsWithOneLineReasonAndNonZeroExit) {
  ScratchFolder folder;
  const std::string frame = WriteGreyFrame(folder, 0);
  // 100 bytes fit none of the layouts tried below: 64 x 16 x 1.5 needs 1536 and 64 x 18 x 1.5
  // needs 1728.
  const std::string shortRaw = folder.Write("short.nv12", std::string(100, '\0'));
  const std::string notPicture = folder.Write("text.png", "not a picture");
  // A valid picture, so it passes decoding and is refused only for its size beside the 640x16
  // frame.
  vek::host::RgbImage small{4, 4, std::vector<uint8_t>(4 * 4 * 3, 0)};
  std::string error;
  ASSERT_TRUE(vek::host::WritePng(folder.Path("small.png"), small, &error));
  const std::string malformed = folder.Write("malformed.json", R"({"cameras": [)");
  const std::string fiveCameras = folder.Write("five.json", R"({"cameras": [
    {"id": 0, "focalLength": 1, "port": 0}, {"id": 1, "focalLength": 1, "port": 1},
    {"id": 2, "focalLength": 1, "port": 2}, {"id": 3, "focalLength": 1, "port": 3},
    {"id": 4, "focalLength": 1, "port": 4}], "requests": [{}]})");
  const std::string unknownPrimary = folder.Write("primary.json", R"({
    "cameras": [{"id": 0, "focalLength": 1, "port": 0}], "primary": 3, "requests": [{}]})");
  const std::string wrongType = folder.Write("type.json", R"({
    "cameras": [{"id": 0, "focalLength": "wide", "port": 0}], "requests": [{}]})");
  // The status is checked as well as the message, because a script that calls the host can tell
  // bad arguments from bad content only by that number.
  struct Case {
    std::vector<std::string> args;
    int exitStatus;
    std::string message;
  };
  // In "--crop 1 2 3 frame" the path is taken as the fourth value and fails to convert, while
  // "--crop 1 2 3" at the end has too few values, hence two different statuses. The last two
  // --low-light-dir rows differ in the same way: a folder that does not exist is refused as an
  // option value, but the existing scratch folder is accepted and fails only when the library is
  // loaded from it.
  const Case cases[] = {
      {{"mfnr", folder.Path("missing.png")}, kInvalidValue, "File does not exist"},
      {{"mfnr", shortRaw, "--width", "64", "--height", "16"},
       1,
       "100 bytes, but stride 64 x scanline 16 x 1.5 is 1536"},
      {{"mfnr", shortRaw}, 1, "raw NV12 input needs --width and --height"},
      {{"mfnr", shortRaw, "--width", "64", "--height", "16", "--scanline", "8"},
       1,
       "--scanline must be at least --height"},
      {{"mfnr", shortRaw, "--width", "64", "--height", "16", "--scanline", "18"},
       1,
       "100 bytes, but stride 64 x scanline 18 x 1.5 is 1728"},
      {{"mfnr", "--scanline", "1"}, kInvalidValue, "--scanline"},
      {{"mfnr", "--crop", "1", "2", "3", frame}, kConversionError, "--crop"},
      {{"mfnr", frame, "--crop", "1", "2", "3"}, kWrongValueCount, "--crop"},
      {{"mfnr", "--reference-size", "640", frame}, kConversionError, "--reference-size"},
      {{"mfnr", notPicture}, 1, "not a readable PNG or JPEG picture"},
      {{"mfnr", frame, folder.Path("small.png")}, 1, "4x4 differs from the first frame's 640x16"},
      {{"mfnr", "--scene", notPicture}, 1, "not a readable PNG or JPEG picture"},
      {{"mfnr", "--scene", frame, "--shift", "10"}, 1, "is too small for"},
      {{"mfnr", "--noise", "500"}, kInvalidValue, "--noise"},
      {{"mfnr", "--frames", "13"}, kInvalidValue, "--frames"},
      {{"mfnr", "--width", "641"}, 1, "--width and --height must be even"},
      {{"mfnr", frame, "--library", folder.Path("missing.so")}, 1, "missing.so"},
      {{"mfnr", frame, "--low-light-dir", folder.Path("nowhere")},
       kInvalidValue,
       "--low-light-dir"},
      {{"mfnr", frame, "--low-light-dir", folder.Path("")},
       1,
       "--low-light-dir: " + folder.Path("") + "/libferol_low_light_shot.so: cannot open"},
      {{"rtb", "--sequence", malformed}, 1, "malformed JSON"},
      {{"rtb", "--sequence", fiveCameras}, 1, "\"cameras\" must list 1 to 4 cameras"},
      {{"rtb", "--sequence", unknownPrimary}, 1, "\"primary\" is not one of the cameras"},
      {{"rtb", "--sequence", wrongType}, 1, "type must be number"},
      {{}, kMissingRequired, "A subcommand is required"},
  };
  for (const Case& testCase : cases) {
    std::vector<std::string> args{kHost};
    args.insert(args.end(), testCase.args.begin(), testCase.args.end());
    // The library path is valid for each row, so a failure comes from the row's own input and not
    // from a missing engine.
    const ProgramRun run = RunProgram(args, {LowLightPath()});
    SCOPED_TRACE(testCase.message);
    EXPECT_EQ(run.exitStatus, testCase.exitStatus) << run.err;
    EXPECT_NE(run.err.find(testCase.message), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace vek::test

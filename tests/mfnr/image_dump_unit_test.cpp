/*
 * Checks how an image is written to a raw dump file, from the file name to the bytes on disk. The
 * path and timestamp helpers are tested as pure functions, then DumpImageData runs against a
 * temporary device root that the fixture selects through an environment variable. Those tests
 * compare the file with plane bytes taken straight from the image buffer. The remaining cases
 * cover a stale file, the clock, an unsupported format and a folder that cannot be written.
 */
#include "nodes/mfnr/image_dump.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/image_buffer.h"
#include "log_capture.h"

namespace {

namespace fs = std::filesystem;
using vek::mfnr::DumpFilePath;
using vek::mfnr::DumpImageData;
using vek::mfnr::DumpTimestampMilliseconds;
using vek::host::ImageBuffer;

TEST(DumpFilePath, TemplateFields) {
  struct Case {
    uint64_t milliseconds;
    const char* name;
    uint64_t frameNumber;
    uint32_t stride;
    uint32_t scanline;
    uint32_t index;
    const char* expected;
  };
  const Case cases[] = {
      {1700000000500, "LLS_input", 42, 4096, 3072, 2,
       "/data/vendor/camera/1700000000500_LLS_input_42_4096x3072_2.nv12"},
      {0, "LLS_output", 0, 512, 512, 0, "/data/vendor/camera/0_LLS_output_0_512x512_0.nv12"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(
        DumpFilePath(c.milliseconds, c.name, c.frameNumber, c.stride, c.scanline, c.index).text,
        c.expected);
  }
}

TEST(DumpFilePath, CutTo255Characters) {
  // The name alone is longer than the limit, so the cut falls inside it.
  const std::string longName(300, 'n');
  const std::string path = DumpFilePath(1, longName.c_str(), 2, 3, 4, 5).text;
  // The folder with its slashes takes 20 characters and "1_" two more, which leaves 255 - 22 = 233
  // characters of the name. Frame number, sizes, index and extension are lost to the cut.
  EXPECT_EQ(path, "/data/vendor/camera/1_" + std::string(255 - 22, 'n'));
}

TEST(DumpTimestampMilliseconds, MicrosecondsTruncated) {
  struct Case {
    timeval now;
    uint64_t expected;
  };
  // Seconds * 1000 + microseconds / 1000 in whole numbers: 999999 microseconds add 999 and never
  // carry into the next second, and 999 microseconds add nothing.
  const Case cases[] = {
      {{1700000000, 500000}, 1700000000500},
      {{1700000000, 999999}, 1700000000999},
      {{0, 999}, 0},
      {{1, 0}, 1000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DumpTimestampMilliseconds(c.now), c.expected) << c.now.tv_sec << "." << c.now.tv_usec;
  }
}

// A device root of its own per test, with or without the dump folder.
class DumpFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folders.
    root_ = fs::temp_directory_path() / ("vek_mfnr_dump_" + std::to_string(::getpid()));
    // Clears what an aborted earlier run with the same process id may have left, because several
    // tests count the files under the root.
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Has to be set before a dump is made: it places the device path /data/vendor/camera below the
    // temporary root.
    setenv("VEK_DEVICE_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VEK_DEVICE_ROOT");
    fs::remove_all(root_);
  }
  fs::path CreateDumpFolder() {
    // Relative on purpose: joining a path that starts with a slash would discard root_ and lead to
    // the real /data.
    const fs::path folder = root_ / "data/vendor/camera";
    fs::create_directories(folder);
    return folder;
  }
  // Gives an empty vector for a file that cannot be opened, so a test that needs to tell missing
  // from empty has to check existence separately.
  static std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Plane 0 then plane 1 of image 0, padding included.
  static std::vector<uint8_t> ExpectedDump(const ImageBuffer& image) {
    std::vector<uint8_t> bytes(image.Plane(0, 0), image.Plane(0, 0) + image.PlaneBytes(0));
    bytes.insert(bytes.end(), image.Plane(0, 1), image.Plane(0, 1) + image.PlaneBytes(1));
    return bytes;
  }
  // Counts regular files only, so the dump folder itself does not show up and an empty result
  // means nothing was written.
  std::vector<fs::path> FilesUnderRoot() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
  }

  fs::path root_;
  const timeval dumpTime_ = {1700000000, 500000};
};

TEST_F(DumpFolder, WritesPlanes0And1OfTheFirstImage) {
  const fs::path folder = CreateDumpFolder();
  // Both formats produce the same file name, so the second round also has to replace the first
  // round's contents. The pattern is seeded with the format to tell the two apart.
  for (const uint32_t format : {3u, 4u}) {
    ImageBuffer image = ImageBuffer::Yuv420(format, 60, 40, 64, 48, /*imageCount=*/2);
    image.FillPattern(static_cast<uint8_t>(format));
    // The 2 is the index that ends the file name. It does not select an image: the bytes expected
    // below come from image 0.
    DumpImageData(*image.list(), 2, "LLS_input", 42, &dumpTime_);
    const fs::path file =
        folder / ("1700000000500_LLS_input_42_64x48_2.nv12");
    ASSERT_TRUE(fs::exists(file)) << format;
    const std::vector<uint8_t> contents = ReadFile(file);
    // Stride times scanline, not the visible 60 x 40: 3072 bytes for plane 0 and 1536 for plane 1,
    // 4608 together. The second image of the buffer adds nothing.
    EXPECT_EQ(contents.size(), 64u * 48 + 64u * 24);
    EXPECT_EQ(contents, ExpectedDump(image)) << format;
  }
}

TEST_F(DumpFolder, StaleLongerFileIsTruncated) {
  const fs::path folder = CreateDumpFolder();
  const fs::path file = folder / "1700000000500_LLS_output_7_64x48_0.nv12";
  // 9216 bytes, twice the size of the dump, so leftovers would show at the end. The temporary
  // stream closes at the end of the statement, which puts the bytes on disk before the dump runs.
  std::ofstream(file, std::ios::binary) << std::string(64 * 48 * 3, 'S');
  ImageBuffer image = ImageBuffer::Yuv420(3, 60, 40, 64, 48);
  image.FillPattern(9);
  DumpImageData(*image.list(), 0, "LLS_output", 7, &dumpTime_);
  EXPECT_EQ(ReadFile(file), ExpectedDump(image));
}

TEST_F(DumpFolder, ClockStampWhenNoTimeIsGiven) {
  const fs::path folder = CreateDumpFolder();
  ImageBuffer image = ImageBuffer::Yuv420(4, 60, 40, 64, 48);
  timeval before = {};
  gettimeofday(&before, nullptr);
  DumpImageData(*image.list(), 1, "LLS_input", 5);
  timeval after = {};
  gettimeofday(&after, nullptr);
  const std::vector<fs::path> files = FilesUnderRoot();
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  const std::string suffix = "_LLS_input_5_64x48_1.nv12";
  // Guards the subtraction of the two unsigned sizes below against wrapping.
  ASSERT_GT(name.size(), suffix.size());
  ASSERT_EQ(name.substr(name.size() - suffix.size()), suffix) << name;
  const uint64_t stamp = std::stoull(name.substr(0, name.size() - suffix.size()));
  // The stamp must lie between the two clock readings. Both ends are inclusive, since a dump can
  // finish within the same millisecond.
  EXPECT_GE(stamp, DumpTimestampMilliseconds(before));
  EXPECT_LE(stamp, DumpTimestampMilliseconds(after));
}

TEST_F(DumpFolder, Format1IsNotDumped) {
  // The folder exists, so the missing file can only be due to the format.
  CreateDumpFolder();
  ImageBuffer image(1, {{60, 40, 64, 48}});
  vek::test::LogCapture capture;
  DumpImageData(*image.list(), 0, "LLS_input", 42, &dumpTime_);
  EXPECT_TRUE(FilesUnderRoot().empty());
  EXPECT_TRUE(capture.Contains("can't dump data since doesn't support this format(1)"))
      << capture.Dump();
}

TEST_F(DumpFolder, UnwritableFolderIsSkippedAndTheImageUntouched) {
  ImageBuffer image = ImageBuffer::Yuv420(3, 60, 40, 64, 48);
  image.FillPattern(3);
  const std::vector<uint8_t> before = ExpectedDump(image);
  // No dump folder at all, then a file where the folder should be (a root
  // process can write into any folder, so permissions cannot show this).
  DumpImageData(*image.list(), 0, "LLS_input", 42, &dumpTime_);
  EXPECT_TRUE(FilesUnderRoot().empty());
  fs::create_directories(root_ / "data/vendor");
  // A regular file in place of the last folder makes opening a path below it fail for every user.
  std::ofstream(root_ / "data/vendor/camera") << "not a folder";
  vek::test::LogCapture capture;
  DumpImageData(*image.list(), 0, "LLS_input", 42, &dumpTime_);
  // The one file is the placeholder written above.
  EXPECT_EQ(FilesUnderRoot().size(), 1u);
  EXPECT_EQ(ExpectedDump(image), before);
  // The capture began after the first attempt, so this speaks for the second one: a file that
  // cannot be opened is skipped without a log line.
  EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
}

}  // namespace

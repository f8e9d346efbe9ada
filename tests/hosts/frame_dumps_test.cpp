// The MFNR node's dump names read back and grouped into requests.
#include "host/frame_dumps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace vek::test {
namespace {

// A name that does not parse fails the test but still returns a dump, so the caller's own checks
// run on whatever was filled in. Use it only for names that are meant to be valid.
vek::host::FrameDump Parsed(const std::string& path) {
  vek::host::FrameDump dump;
  std::string error;
  EXPECT_TRUE(vek::host::ParseFrameDumpName(path, &dump, &error)) << error;
  return dump;
}

TEST(FrameDumpsTest, NamesGiveTimeKindFrameLayoutAndIndex) {
  const vek::host::FrameDump input =
      Parsed("/dev/data/vendor/camera/1700000000500_LLS_input_42_4096x3072_2.nv12");
  // The time is far above the 32-bit limit of about 4.29 billion, so the field has to be 64 bits
  // wide.
  EXPECT_EQ(input.milliseconds, 1700000000500u);
  EXPECT_FALSE(input.output);
  EXPECT_EQ(input.frameNumber, 42u);
  EXPECT_EQ(input.stride, 4096u);
  EXPECT_EQ(input.scanline, 3072u);
  EXPECT_EQ(input.index, 2u);
  // A bare name without a folder must parse too, and index 0 is the one an output may have.
  const vek::host::FrameDump output = Parsed("17_LLS_output_0_512x512_0.nv12");
  EXPECT_TRUE(output.output);
  EXPECT_EQ(output.frameNumber, 0u);
  // The path is kept as it was given, because error messages and the grouping tests identify dumps
  // by it.
  EXPECT_EQ(output.path, "17_LLS_output_0_512x512_0.nv12");
}

TEST(FrameDumpsTest, MalformedNamesAreRefusedWithThePartThatDoesNotFit) {
  struct Case {
    std::string name;
    std::string reason;
  };
  // Each name breaks one part and leaves the others valid, so the reason shows which check refused
  // it. 4294967296 is 2^32, one more than a 32-bit stride can hold, and the time of 23 digits
  // exceeds 64 bits. The frame number -1 must be refused and not wrapped to a large unsigned
  // value.
  const Case cases[] = {
      {"frame.nv12", "no time in milliseconds at the start"},
      {"17_LLS_middle_1_512x512_0.nv12", "neither LLS_input nor LLS_output"},
      {"17_LLS_input_-1_512x512_0.nv12", "no frame number"},
      {"17_LLS_input_1_512_0.nv12", "no stride x scanline"},
      {"17_LLS_input_1_0x512_0.nv12", "no stride x scanline"},
      {"17_LLS_input_1_4294967296x512_0.nv12", "no stride x scanline"},
      {"17_LLS_input_1_512x512_.nv12", "no frame index"},
      {"17_LLS_input_1_512x512_0.yuv", "does not end in the index and .nv12"},
      {"17_LLS_input_1_512x512_0.nv12.bak", "does not end in the index and .nv12"},
      {"17_LLS_output_1_512x512_1.nv12", "an output's index is always 0"},
      {"99999999999999999999999_LLS_input_1_512x512_0.nv12", "no time in milliseconds"},
  };
  for (const Case& testCase : cases) {
    vek::host::FrameDump dump;
    std::string error;
    EXPECT_FALSE(vek::host::ParseFrameDumpName("dumps/" + testCase.name, &dump, &error))
        << testCase.name;
    // rfind() with position 0 can match only at the start, so this tests for a prefix: the message
    // has to begin with the path as given, folder included.
    EXPECT_EQ(error.rfind("dumps/" + testCase.name + ": not a frame dump name", 0), 0u) << error;
    EXPECT_NE(error.find(testCase.reason), std::string::npos) << error;
  }
}

// Two captures of frame 3 (the PC host numbers every capture 1, a phone
// can repeat too) and one of frame 7 without an output, in any order.
TEST(FrameDumpsTest, DumpsGroupByFrameAndCaptureAndOrderByIndex) {
  std::vector<vek::host::FrameDump> dumps;
  for (const char* name : {"100_LLS_input_3_64x48_0.nv12", "101_LLS_input_3_64x48_2.nv12",
                           "100_LLS_input_3_64x48_1.nv12", "120_LLS_output_3_64x48_0.nv12",
                           "200_LLS_input_3_64x48_1.nv12", "200_LLS_input_3_64x48_0.nv12",
                           "230_LLS_output_3_64x48_0.nv12", "50_LLS_input_7_64x48_1.nv12",
                           "50_LLS_input_7_64x48_0.nv12"}) {
    dumps.push_back(Parsed(name));
  }
  // The fixed seed makes a failure repeat with the same standard library. Another library may
  // shuffle differently, so no check may depend on one particular order.
  std::shuffle(dumps.begin(), dumps.end(), std::mt19937(5));
  std::vector<vek::host::DumpedRequest> requests;
  std::string error;
  ASSERT_TRUE(vek::host::GroupFrameDumps(dumps, &requests, &error)) << error;
  struct Expected {
    uint64_t frame;
    std::vector<std::string> inputs;
    std::string output;
  };
  // Input 2 was written at 101, a millisecond after the others, and still belongs to the capture
  // that began at 100. The second input 0 of frame 3, at 200, opens a new capture, and each output
  // goes to the capture before it in time. Frame 7 comes last although its time of 50 is the
  // earliest, so requests are ordered by frame number first and by time second.
  const Expected expected[] = {
      {3,
       {"100_LLS_input_3_64x48_0.nv12", "100_LLS_input_3_64x48_1.nv12",
        "101_LLS_input_3_64x48_2.nv12"},
       "120_LLS_output_3_64x48_0.nv12"},
      {3,
       {"200_LLS_input_3_64x48_0.nv12", "200_LLS_input_3_64x48_1.nv12"},
       "230_LLS_output_3_64x48_0.nv12"},
      {7, {"50_LLS_input_7_64x48_0.nv12", "50_LLS_input_7_64x48_1.nv12"}, ""},
  };
  // Stops before the loop, which would otherwise index past the expected table if there were extra
  // requests.
  ASSERT_EQ(requests.size(), std::size(expected));
  for (size_t index = 0; index < requests.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(requests[index].frameNumber, expected[index].frame);
    std::vector<std::string> inputs;
    for (const vek::host::FrameDump& input : requests[index].inputs) inputs.push_back(input.path);
    EXPECT_EQ(inputs, expected[index].inputs);
    // The output may be absent, and an empty string stands for that in the table. A request
    // without an output is still valid.
    EXPECT_EQ(requests[index].output ? requests[index].output->path : "", expected[index].output);
  }
}

TEST(FrameDumpsTest, IncompleteOrInconsistentRequestsAreRefused) {
  struct Case {
    std::vector<std::string> names;
    std::string error;
  };
  // Indexes must run from 0 without a gap, so 0 and 2 report 1 as missing, and a lone 1 reports 0.
  // In the fourth case the first output completes the capture, which leaves the output at time 3
  // without inputs of its own. Sizes are compared with the first input of the request, for inputs
  // and outputs alike.
  const Case cases[] = {
      {{"1_LLS_input_5_64x48_0.nv12", "1_LLS_input_5_64x48_2.nv12"},
       "frame 5: input 1 is missing (next is 1_LLS_input_5_64x48_2.nv12)"},
      {{"1_LLS_input_5_64x48_1.nv12"},
       "frame 5: input 0 is missing (next is 1_LLS_input_5_64x48_1.nv12)"},
      {{"1_LLS_output_5_64x48_0.nv12"},
       "1_LLS_output_5_64x48_0.nv12: an output without the inputs of its request"},
      {{"1_LLS_input_5_64x48_0.nv12", "2_LLS_output_5_64x48_0.nv12",
        "3_LLS_output_5_64x48_0.nv12"},
       "3_LLS_output_5_64x48_0.nv12: an output without the inputs of its request"},
      {{"1_LLS_input_5_64x48_0.nv12", "1_LLS_input_5_64x64_1.nv12"},
       "1_LLS_input_5_64x64_1.nv12: stride x scanline differs from 1_LLS_input_5_64x48_0.nv12"},
      {{"1_LLS_input_5_64x48_0.nv12", "2_LLS_output_5_128x48_0.nv12"},
       "2_LLS_output_5_128x48_0.nv12: stride x scanline differs from 1_LLS_input_5_64x48_0.nv12"},
  };
  for (const Case& testCase : cases) {
    std::vector<vek::host::FrameDump> dumps;
    for (const std::string& name : testCase.names) dumps.push_back(Parsed(name));
    std::vector<vek::host::DumpedRequest> requests;
    std::string error;
    EXPECT_FALSE(vek::host::GroupFrameDumps(dumps, &requests, &error));
    // The whole text is compared, since the message must name the exact file that a user has to
    // look for.
    EXPECT_EQ(error, testCase.error);
  }
}

}  // namespace
}  // namespace vek::test

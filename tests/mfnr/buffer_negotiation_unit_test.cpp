/*
 * Checks how the MFNR node settles buffer sizes and alignments with its neighbours, and when it
 * switches MFNR off for an output. The negotiation tests wire up a query record, call
 * FillBufferRequirements once on it and read the results back from the same record: sizes flow
 * from the downstream requirement to the ports, while each port's own alignments are combined with
 * 512. The switch tests write a property file, point the environment at it and then call
 * MfnrEnabledForOutput. Both groups also check the log, so a LogCapture has to exist before the
 * call whose lines it examines.
 */
#include "nodes/mfnr/buffer_negotiation.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "log_capture.h"

namespace {

using vek::mfnr::Align512;
using vek::mfnr::MfnrEnabledForOutput;
using vek::mfnr::FillBufferRequirements;

TEST(Align512, IsTheLeastCommonMultipleWith512) {
  struct Case {
    int32_t alignment;
    uint32_t expected;
  };
  // The expected value is the magnitude times 512, divided by their greatest common divisor: 768
  // shares 256 with 512, so 768 * 2 = 1536. Zero has no such multiple and yields 512.
  const Case cases[] = {
      {0, 512},         // no demand of its own
      {64, 512},        // divides 512
      {512, 512},
      {1000, 64000},    // 1000 = 8 x 125
      {-64, 512},       // taken by its magnitude
      {1536, 1536},     // already a multiple of 512
      {-1000, 64000},
      {1, 512},
      {768, 1536},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Align512(c.alignment), c.expected) << c.alignment;
  }
}

// The minimum and maximum sizes are the same in every requirement built here, and the expected log
// lines repeat them; only the optimal size and the alignments vary.
BufferSizeRequirement Requirement(uint32_t optWidth, uint32_t optHeight,
                                  BufferAlignment plane0, BufferAlignment plane1) {
  BufferSizeRequirement requirement = {};
  requirement.minWidth = 16;
  requirement.minHeight = 8;
  requirement.maxWidth = 8000;
  requirement.maxHeight = 6000;
  requirement.optWidth = optWidth;
  requirement.optHeight = optHeight;
  requirement.alignment[0] = plane0;
  requirement.alignment[1] = plane1;
  return requirement;
}

void ExpectRequirement(const BufferSizeRequirement& actual, const BufferSizeRequirement& expected,
                       const char* what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(actual.minWidth, expected.minWidth);
  EXPECT_EQ(actual.minHeight, expected.minHeight);
  EXPECT_EQ(actual.maxWidth, expected.maxWidth);
  EXPECT_EQ(actual.maxHeight, expected.maxHeight);
  EXPECT_EQ(actual.optWidth, expected.optWidth);
  EXPECT_EQ(actual.optHeight, expected.optHeight);
  for (int plane = 0; plane < 2; ++plane) {
    EXPECT_EQ(actual.alignment[plane].stride, expected.alignment[plane].stride) << plane;
    EXPECT_EQ(actual.alignment[plane].scanline, expected.alignment[plane].scanline) << plane;
  }
}

// A zeroed query with its ports already linked. The pointers lead into the record itself, so it
// must not be copied: the copy would still point at the original's ports. There is room for two
// input ports, and numInputPorts starts at 0.
struct QueryRecord {
  QueryRecord() {
    std::memset(&info, 0, sizeof(info));
    std::memset(&output, 0, sizeof(output));
    std::memset(inputs, 0, sizeof(inputs));
    info.size = sizeof(info);
    info.outputOptions = &output;
    info.inputOptions = inputs;
    // This has to follow the memset of output, which would otherwise wipe the pointer.
    output.downstream = &downstream;
  }
  VekNodeQueryBufferInfo info;
  OutputPortBufferOptions output;
  InputPortBufferOptions inputs[2];
  BufferSizeRequirement downstream = {};
};

TEST(FillBufferRequirements, TwoInputPortsTakeTheConsumerSizesAndTheAlignmentDemand) {
  QueryRecord record;
  record.downstream = Requirement(4000, 3000, {64, 32}, {64, 16});
  record.info.numInputPorts = 2;
  // The ports start with optimal sizes of 1, 2 and 3, so a size that was not replaced by the
  // consumer's 4000 x 3000 shows which port was missed.
  record.inputs[0].requirement = Requirement(1, 1, {0, 64}, {1000, 0xFFFFFFC0u /* -64 */});
  record.inputs[1].requirement = Requirement(2, 2, {512, 1536}, {128, 0});
  record.output.requirement = Requirement(3, 3, {256, 1000}, {0, 1536});
  vek::test::LogCapture capture;

  // Logged under the node's step that calls it.
  EXPECT_EQ(FillBufferRequirements(record.info,
                                   vek::LogPlace("node_buffer_negotiation.cpp", 12,
                                                 "QueryBufferInfo")),
            VekResultSuccess);

  ExpectRequirement(record.inputs[0].requirement,
                    Requirement(4000, 3000, {512, 512}, {64000, 512}), "input 0");
  ExpectRequirement(record.inputs[1].requirement,
                    Requirement(4000, 3000, {512, 1536}, {512, 512}), "input 1");
  // Two input ports mean that the output's alignments are combined twice, but the second pass
  // changes nothing here: 1000 becomes 64000, which is 125 * 512 and so stays as it is.
  ExpectRequirement(record.output.requirement, Requirement(4000, 3000, {512, 64000}, {512, 1536}),
                    "output");
  // The consumer's requirement is only read.
  ExpectRequirement(record.downstream, Requirement(4000, 3000, {64, 32}, {64, 16}), "downstream");

  EXPECT_EQ(capture.Count("Input: 0th plane stride 512,scanline 512, 1st plane stride "
                          "64000,scanline 512 opt[4000x3000] Min[16x8] Max[8000x6000]"),
            1u)
      << capture.Dump();
  EXPECT_EQ(capture.Count("Input: 0th plane stride 512,scanline 1536, 1st plane stride "
                          "512,scanline 512 opt[4000x3000] Min[16x8] Max[8000x6000]"),
            1u);
  EXPECT_EQ(capture.Count("Output: 0th plane stride 512,scanline 64000, 1st plane stride "
                          "512,scanline 1536 opt[4000x3000] Min[16x8] Max[8000x6000]"),
            1u);
  EXPECT_TRUE(capture.Contains("QueryBufferInfo:"));
}

// The output's alignments are combined once per input port. An odd
// 0x00400001 combines to 0x80000200 (512 times it, wrapped at 32 bits);
// combined again, that is taken as the negative 32-bit value it reads as,
// whose magnitude 0x7FFFFE00 is already a multiple of 512.
TEST(FillBufferRequirements, OutputAlignmentIsCombinedOncePerInputPort) {
  struct Case {
    uint32_t ports;
    uint32_t expected;
  };
  for (const Case& c : {Case{1, 0x80000200u}, Case{2, 0x7FFFFE00u}}) {
    SCOPED_TRACE(c.ports);
    QueryRecord record;
    record.info.numInputPorts = c.ports;
    // The large value sits in a stride of one plane and a scanline of the other, with 512 beside
    // it, so that repeated combining is seen in both fields and a settled 512 is seen to stay.
    record.output.requirement = Requirement(3, 3, {0x00400001u, 512}, {512, 0x00400001u});

    EXPECT_EQ(FillBufferRequirements(record.info), VekResultSuccess);

    EXPECT_EQ(record.output.requirement.alignment[0].stride, c.expected);
    EXPECT_EQ(record.output.requirement.alignment[0].scanline, 512u);
    EXPECT_EQ(record.output.requirement.alignment[1].stride, 512u);
    EXPECT_EQ(record.output.requirement.alignment[1].scanline, c.expected);
  }
}

TEST(FillBufferRequirements, WithoutInputPortsTheOutputIsOnlyLogged) {
  QueryRecord record;
  record.downstream = Requirement(4000, 3000, {64, 32}, {64, 16});
  record.output.requirement = Requirement(3, 3, {256, 1000}, {0, 1536});
  vek::test::LogCapture capture;

  EXPECT_EQ(FillBufferRequirements(record.info), VekResultSuccess);

  // Nothing is rewritten without an input port: the optimal size stays 3 x 3 instead of the
  // consumer's 4000 x 3000, and 256, 1000 and 0 are not raised to multiples of 512.
  ExpectRequirement(record.output.requirement, Requirement(3, 3, {256, 1000}, {0, 1536}),
                    "output");
  EXPECT_FALSE(capture.Contains("Input:"));
  EXPECT_TRUE(capture.Contains("Output: 0th plane stride 256,scanline 1000, 1st plane stride "
                               "0,scanline 1536 opt[3x3] Min[16x8] Max[8000x6000]"))
      << capture.Dump();
}

TEST(FillBufferRequirements, WithoutInputPortsTheOutputOptionsMayBeMissing) {
  QueryRecord record;
  // The downstream requirement is reached through these options, so it is gone as well; with no
  // port to fill, the call must still succeed.
  record.info.outputOptions = nullptr;
  vek::test::LogCapture capture;
  EXPECT_EQ(FillBufferRequirements(record.info), VekResultSuccess);
  EXPECT_FALSE(capture.Contains("Output:"));
}

// Gives each test its own property file. The process id in the folder name keeps test processes
// running at the same time apart, and the file does not exist until SetSwitch writes it, so the
// property starts out unset.
class MfnrSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("vek_mfnr_switch_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    propertyFile_ = folder_ / "build.prop";
    setenv("VEK_PROPERTY_FILE", propertyFile_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VEK_PROPERTY_FILE");
    std::filesystem::remove_all(folder_);
  }
  void SetSwitch(const char* value) {
    // Opening the stream truncates the file, so a new value replaces the old one. The temporary
    // stream is destroyed at the end of this statement, which flushes the line before the property
    // is read.
    std::ofstream(propertyFile_) << "persist.vendor.camera.enablemfnr=" << value << "\n";
  }

  std::filesystem::path folder_;
  std::filesystem::path propertyFile_;
};

TEST_F(MfnrSwitch, OutputsUpTo639By479AreServedByTheCopyPath) {
  struct Case {
    uint32_t width;
    uint32_t height;
    uint32_t expected;
  };
  // Both sides must fall short before MFNR is switched off: 639 x 480 and 640 x 479 keep it, 639 x
  // 479 loses it. The property is unset here, which gives the value 1.
  const Case cases[] = {
      {640, 480, 1}, {639, 480, 1}, {640, 479, 1}, {639, 479, 0}, {320, 240, 0}, {0, 0, 0},
  };
  for (const Case& c : cases) {
    vek::test::LogCapture capture;
    EXPECT_EQ(MfnrEnabledForOutput(c.width, c.height), c.expected) << c.width << "x" << c.height;
    const std::string line = "Disabling MFNR only as it's not supported with W " +
                             std::to_string(c.width) + " H " + std::to_string(c.height) +
                             " config";
    EXPECT_EQ(capture.Contains(line), c.expected == 0) << capture.Dump();
    EXPECT_FALSE(capture.Contains("MFNR forcefully disabled"));
  }
}

TEST_F(MfnrSwitch, PropertyValueBecomesTheEnabledValue) {
  struct Case {
    const char* value;  // null: property not set
    uint32_t expected;
    bool forcefullyDisabled;
  };
  const Case cases[] = {
      {nullptr, 1, false},
      {"0", 0, true},
      {"2", 2, false},
      {"on", 0, true},  // not a number
  };
  // The cases share one process, so the property must be read anew on each call; a value kept from
  // the first case would fail the later ones. The 4000 x 3000 output keeps the size limit out of
  // play.
  for (const Case& c : cases) {
    if (c.value == nullptr) {
      // Clears what an earlier case may have written. Removing a file that does not exist is not
      // an error, as in the first case.
      std::filesystem::remove(propertyFile_);
    } else {
      SetSwitch(c.value);
    }
    vek::test::LogCapture capture;
    EXPECT_EQ(MfnrEnabledForOutput(4000, 3000), c.expected) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(capture.Contains("MFNR forcefully disabled"), c.forcefullyDisabled)
        << capture.Dump();
  }
}

// The two reasons are logged independently: being switched off by the property must not skip the
// size check or its message.
TEST_F(MfnrSwitch, SwitchedOffAndTooSmallLogsBoth) {
  SetSwitch("0");
  vek::test::LogCapture capture;
  EXPECT_EQ(MfnrEnabledForOutput(320, 240), 0u);
  EXPECT_TRUE(capture.Contains("MFNR forcefully disabled"));
  EXPECT_TRUE(
      capture.Contains("Disabling MFNR only as it's not supported with W 320 H 240 config"));
}

}  // namespace

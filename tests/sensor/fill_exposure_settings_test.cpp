/*
 * Drives FillExposureSettings, which turns a gain, a line count and a frame length into a list of
 * register writes. The fixture builds a zeroed configuration, a request pointing to it and an
 * output list filled with a marker byte; each test changes some of these, calls Fill() and reads
 * the output back. The output is the host's pre entries, then eight generated ones, then the
 * host's post entries. The call also writes to the request, since a raised line count is stored
 * back, so tests that loop set their inputs again each round.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"
#include "sensor_library.h"

namespace {

using vek::test::LogCapture;
using vek::test::SensorLibraryTest;

constexpr uint32_t kFrameLengthAddress = 0x20;
constexpr uint32_t kLineCountAddress = 0x30;
// The gain entries are placed around this address: the analog code at +4 (0x54), the high digital
// bits at -1 (0x4F) and the low digital byte at the address itself (0x50).
constexpr uint32_t kGainAddress = 0x50;
// What the output list holds before the call, in every byte.
constexpr uint8_t kOutputFill = 0xEE;
// The same fill seen through a 32-bit field; a field that still reads this was not written.
constexpr uint32_t kOutputFillWord = 0xEEEEEEEE;

// Builds a host entry whose reserved bytes are 0x11, unlike the output's 0xEE, so that ExpectEntry
// can tell copied reserved bytes from untouched ones.
RegisterSetting HostEntry(uint32_t address, uint32_t code0, uint32_t code1, uint32_t extra,
                          uint32_t data) {
  RegisterSetting entry;
  std::memset(&entry, 0x11, sizeof(entry));  // bytes the library must not copy
  entry.registerAddress = address;
  entry.codePair[0] = code0;
  entry.codePair[1] = code1;
  entry.extraValue = extra;
  entry.registerData = data;
  return entry;
}

struct ExpectedEntry {
  uint32_t address;
  uint32_t code0;
  uint32_t code1;
  uint32_t extra;
  uint32_t data;
};

// Beyond the five values, this requires the reserved bytes to hold the output's own fill: the
// library must set entries field by field, not copy whole records.
void ExpectEntry(const RegisterSetting& actual, const ExpectedEntry& expected, size_t index) {
  SCOPED_TRACE(testing::Message() << "entry " << index);
  EXPECT_EQ(actual.registerAddress, expected.address);
  EXPECT_EQ(actual.codePair[0], expected.code0);
  EXPECT_EQ(actual.codePair[1], expected.code1);
  EXPECT_EQ(actual.extraValue, expected.extra);
  EXPECT_EQ(actual.registerData, expected.data);
  for (uint8_t byte : actual.reserved12) EXPECT_EQ(byte, kOutputFill);
  for (uint8_t byte : actual.reserved20) EXPECT_EQ(byte, kOutputFill);
  for (uint8_t byte : actual.reserved28) EXPECT_EQ(byte, kOutputFill);
}

// Records on the heap, sized exactly, so a read or write past a list shows.
class FillExposureSettingsTest : public SensorLibraryTest {
 protected:
  // Zeroing the configuration leaves both host lists with count 0, so by default only the eight
  // generated entries come out. The request keeps a plain pointer to config_, which the fixture
  // owns and must keep alive for the call.
  void SetUp() override {
    SensorLibraryTest::SetUp();
    config_ = std::make_unique<SensorRegisterConfig>();
    std::memset(config_.get(), 0, sizeof(SensorRegisterConfig));
    config_->frameLengthAddress = kFrameLengthAddress;
    config_->lineCountAddress = kLineCountAddress;
    config_->gainAddress = kGainAddress;
    output_ = std::make_unique<FilledRegisterSettingList>();
    std::memset(output_.get(), kOutputFill, sizeof(FilledRegisterSettingList));
    request_ = std::make_unique<ExposureSettingsRequest>();
    std::memset(request_.get(), 0, sizeof(ExposureSettingsRequest));
    request_->registerConfig = config_.get();
    request_->gain = 1024;
    request_->lineCount = 1000;
    request_->frameLengthLines = 1240;
  }

  // The library takes the output as a RegisterSettingList, while the fixture allocates the
  // larger-purpose FilledRegisterSettingList, hence the cast. Returns the library's result, 1 for
  // a filled list and 0 for a refusal.
  int32_t Fill() {
    return table_.FillExposureSettings(reinterpret_cast<RegisterSettingList*>(output_.get()),
                                       request_.get());
  }

  std::unique_ptr<SensorRegisterConfig> config_;
  std::unique_ptr<FilledRegisterSettingList> output_;
  std::unique_ptr<ExposureSettingsRequest> request_;
};

TEST_F(FillExposureSettingsTest, EmptyHostListsGiveTheEightGeneratedEntries) {
  request_->gain = 4096;
  request_->lineCount = 1000;
  request_->frameLengthLines = 1240;

  ASSERT_EQ(Fill(), 1);

  ASSERT_EQ(output_->count, 8u);
  const ExpectedEntry expected[] = {
      // written ahead of the exposure registers
      {0xFE, 1, 1, 0, 0},
      // frame length 1240 = 0x4D8
      {0x20, 1, 1, 0, 4},
      {0x21, 1, 1, 0, 216},
      // line count 1000 = 0x3E8
      {0x30, 1, 1, 0, 3},
      {0x31, 1, 1, 0, 232},
      // analog code of step 3626
      {0x54, 1, 1, 0, 5},
      // digital 4096 * 1024 / 3626 = 1156 = 0x484
      {0x4F, 1, 1, 0, 4},
      {0x50, 1, 1, 0, 132},
  };
  for (size_t index = 0; index < 8; ++index) {
    ExpectEntry(output_->entries[index], expected[index], index);
  }
  // Entries past the count must stay unwritten, not be cleared.
  for (size_t index = 8; index < kFilledRegisterListMaxEntries; ++index) {
    EXPECT_EQ(output_->entries[index].registerAddress, kOutputFillWord) << index;
  }
  for (uint8_t byte : output_->reserved4) EXPECT_EQ(byte, kOutputFill);
  EXPECT_EQ(request_->lineCount, 1000u);
  EXPECT_EQ(request_->gain, 4096u);
}

// One gain and the three register values it becomes. For 4096 the largest step not above it is
// 3626, which is code 5; the digital part is 4096 * 1024 / 3626 = 1156, split into 1156 / 256 = 4
// and the remainder 132.
struct GainCase {
  uint32_t gain;
  uint32_t analogCode;
  uint32_t digitalHigh;  // bits 8 to 13 of the digital gain
  uint32_t digitalLow;   // bits 0 to 7
};

// Digital gain = gain * 1024 / step gain, truncated, worked out by hand.
const GainCase kGainCases[] = {
    {1024, 0, 4, 0},      // step 1024: digital 1024
    {1535, 0, 5, 255},    // step 1024: digital 1535
    {1536, 1, 4, 0},      // step 1536: digital 1024
    {4096, 5, 4, 132},    // step 3626: digital 1156
    {10336, 14, 5, 8},    // step 8214: digital 1288
    {10337, 15, 4, 0},    // last step: digital 1024
    {12288, 15, 4, 193},  // step 10337: digital 1217
    {512, 0, 2, 0},       // below the first step: step 1024, digital 512
    {0, 0, 0, 0},
};

// With empty host lists the gain entries sit at fixed indexes: 5 for the analog code, 6 for the
// high digital bits and 7 for the low byte. A gain below the first step keeps code 0 and lets the
// digital part fall under 1024.
TEST_F(FillExposureSettingsTest, GainSplitsIntoAnalogCodeAndDigitalBytes) {
  for (const GainCase& c : kGainCases) {
    SCOPED_TRACE(testing::Message() << "gain " << c.gain);
    request_->gain = c.gain;
    ASSERT_EQ(Fill(), 1);
    ASSERT_EQ(output_->count, 8u);
    EXPECT_EQ(output_->entries[5].registerAddress, kGainAddress + 4);
    EXPECT_EQ(output_->entries[5].registerData, c.analogCode);
    EXPECT_EQ(output_->entries[6].registerAddress, kGainAddress - 1);
    EXPECT_EQ(output_->entries[6].registerData, c.digitalHigh);
    EXPECT_EQ(output_->entries[7].registerAddress, kGainAddress);
    EXPECT_EQ(output_->entries[7].registerData, c.digitalLow);
  }
}

// Pins both sides of each boundary in the step table: a gain equal to a step selects that step,
// and one less selects the step before. For example 1536 gives code 1 and 1535 gives code 0.
TEST_F(FillExposureSettingsTest, EachStepStartsAtItsOwnGain) {
  const uint32_t stepGains[16] = {1024, 1536, 2035, 2519, 3165, 3626, 4147, 4593,
                                  5095, 5697, 6270, 6714, 7210, 7686, 8214, 10337};
  for (uint32_t code = 0; code < 16; ++code) {
    SCOPED_TRACE(testing::Message() << "code " << code);
    request_->gain = stepGains[code];
    ASSERT_EQ(Fill(), 1);
    EXPECT_EQ(output_->entries[5].registerData, code);
    // Gain and step cancel out, leaving 1024 = 0x400, so the high part is 4 and the low byte 0.
    EXPECT_EQ(output_->entries[6].registerData, 4u);  // digital gain exactly 1024
    EXPECT_EQ(output_->entries[7].registerData, 0u);
    // Code 0 has no step before it, and code - 1 would wrap around in unsigned arithmetic.
    if (code > 0) {
      request_->gain = stepGains[code] - 1;
      ASSERT_EQ(Fill(), 1);
      EXPECT_EQ(output_->entries[5].registerData, code - 1);
    }
  }
}

// A line count and frame length with the line count expected back in the request and the bytes
// expected in the registers.
struct LinesCase {
  uint32_t lineCount;
  uint32_t frameLength;
  uint32_t writtenBackLines;
  uint32_t linesHigh;
  uint32_t linesLow;
  uint32_t frameHigh;
  uint32_t frameLow;
};

// Line counts under 4 become 4, while a frame length of 0 is written as it is. In the last row
// 0x4321 gives the high part 0x43 & 0x3F = 0x03 and the low byte 0x21, yet the request keeps the
// full 0x4321.
const LinesCase kLinesCases[] = {
    {2, 1240, 4, 0, 4, 4, 216},
    {0, 1240, 4, 0, 4, 4, 216},
    {4, 0, 4, 0, 4, 0, 0},
    {5, 0x3FFF, 5, 0, 5, 0x3F, 0xFF},
    {0x4321, 0xFFFF, 0x4321, 0x03, 0x21, 0x3F, 0xFF},  // only bits 8 to 13 go high
};

// Only the line count may change in the request; the frame length is read but never adjusted, even
// when it is shorter than the lines.
TEST_F(FillExposureSettingsTest, LineCountIsRaisedWrittenBackAndSplitIntoBytes) {
  for (const LinesCase& c : kLinesCases) {
    SCOPED_TRACE(testing::Message() << "lineCount " << c.lineCount);
    request_->lineCount = c.lineCount;
    request_->frameLengthLines = c.frameLength;
    ASSERT_EQ(Fill(), 1);
    EXPECT_EQ(request_->lineCount, c.writtenBackLines);
    EXPECT_EQ(request_->frameLengthLines, c.frameLength);
    EXPECT_EQ(output_->entries[1].registerData, c.frameHigh);
    EXPECT_EQ(output_->entries[2].registerData, c.frameLow);
    EXPECT_EQ(output_->entries[3].registerData, c.linesHigh);
    EXPECT_EQ(output_->entries[4].registerData, c.linesLow);
  }
}

// Two pre entries, eight generated and three post entries make 13, in that order. The two host
// lists are not copied alike: extraValue is carried over for pre entries but not for post entries.
TEST_F(FillExposureSettingsTest, HostEntriesFrameTheGeneratedOnes) {
  config_->preRegisters.count = 2;
  config_->preRegisters.entries[0] = HostEntry(0x100, 7, 8, 0x55, 0x01);
  config_->preRegisters.entries[1] = HostEntry(0x101, 9, 10, 0x66, 0x02);
  config_->postRegisters.count = 3;
  config_->postRegisters.entries[0] = HostEntry(0x200, 11, 12, 0x77, 0x03);
  config_->postRegisters.entries[1] = HostEntry(0x201, 13, 14, 0x88, 0x04);
  config_->postRegisters.entries[2] = HostEntry(0x202, 15, 16, 0x99, 0x05);
  request_->gain = 1024;
  request_->lineCount = 2;

  ASSERT_EQ(Fill(), 1);

  ASSERT_EQ(output_->count, 13u);
  const ExpectedEntry expected[] = {
      {0x100, 7, 8, 0x55, 0x01},
      {0x101, 9, 10, 0x66, 0x02},
      {0xFE, 1, 1, 0, 0},
      {0x20, 1, 1, 0, 4},
      {0x21, 1, 1, 0, 216},
      {0x30, 1, 1, 0, 0},
      {0x31, 1, 1, 0, 4},
      {0x54, 1, 1, 0, 0},
      {0x4F, 1, 1, 0, 4},
      {0x50, 1, 1, 0, 0},
      // extraValue of post entries keeps what the output list held
      {0x200, 11, 12, kOutputFillWord, 0x03},
      {0x201, 13, 14, kOutputFillWord, 0x04},
      {0x202, 15, 16, kOutputFillWord, 0x05},
  };
  for (size_t index = 0; index < 13; ++index) {
    ExpectEntry(output_->entries[index], expected[index], index);
  }
  // Nothing may be written after the last post entry.
  EXPECT_EQ(output_->entries[13].registerAddress, kOutputFillWord);
}

// Ten is the largest count accepted for either host list, so this is the longest output: 10 + 8 +
// 10 = 28. The indexes checked are the seams: 9 ends the pre entries, 10 starts the generated
// ones, 18 starts the post entries and 27 ends them.
TEST_F(FillExposureSettingsTest, FullHostListsGiveTwentyEightEntries) {
  config_->preRegisters.count = 10;
  config_->postRegisters.count = 10;
  for (uint32_t index = 0; index < 10; ++index) {
    config_->preRegisters.entries[index] = HostEntry(0x100 + index, 0, 0, 0, index);
    config_->postRegisters.entries[index] = HostEntry(0x200 + index, 0, 0, 0, index);
  }

  ASSERT_EQ(Fill(), 1);

  ASSERT_EQ(output_->count, 28u);
  EXPECT_EQ(output_->entries[9].registerAddress, 0x109u);
  EXPECT_EQ(output_->entries[10].registerAddress, 0xFEu);
  EXPECT_EQ(output_->entries[18].registerAddress, 0x200u);
  EXPECT_EQ(output_->entries[27].registerAddress, 0x209u);
}

// A count above the ten entries a host list holds marks a corrupt request:
// nothing past the list is read, and the output is an empty list with the
// result 0, never a list the host could take for the whole.
TEST_F(FillExposureSettingsTest, OversizedHostCountIsRefusedWithAnEmptyList) {
  struct Case {
    uint32_t preCount;
    uint32_t postCount;
    std::vector<std::string> errors;
  };
  // The second case keeps preRegisters at the limit of 10, which must not be reported. The third
  // breaks both limits and expects both errors, so the check may not stop at the first bad list.
  const Case cases[] = {
      {11, 0, {"FillExposureSettings, preRegisters count=11 exceeds 10 entries"}},
      {10, 200, {"FillExposureSettings, postRegisters count=200 exceeds 10 entries"}},
      {0xFFFFFFFF, 11,
       {"FillExposureSettings, preRegisters count=4294967295 exceeds 10 entries",
        "FillExposureSettings, postRegisters count=11 exceeds 10 entries"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.preCount << "/" << c.postCount);
    // Filled again for each case, because the call before it set the count to 0.
    std::memset(output_.get(), kOutputFill, sizeof(FilledRegisterSettingList));
    config_->preRegisters.count = c.preCount;
    config_->postRegisters.count = c.postCount;
    // Below the minimum of 4 on purpose: if it still reads 2 afterwards, the refusal came before
    // the line count was raised and stored.
    request_->lineCount = 2;
    LogCapture capture;

    EXPECT_EQ(Fill(), 0);

    EXPECT_EQ(output_->count, 0u);
    // Only the count is reset on a refusal; the entries keep the marker bytes.
    for (const RegisterSetting& entry : output_->entries) {
      EXPECT_EQ(entry.registerAddress, kOutputFillWord);
      EXPECT_EQ(entry.registerData, kOutputFillWord);
    }
    EXPECT_EQ(request_->lineCount, 2u);
    const auto lines = capture.AndroidLines();
    ASSERT_EQ(lines.size(), c.errors.size()) << capture.Dump();
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].priority, 6);
      EXPECT_EQ(lines[i].tag, "GC02M1");
      EXPECT_EQ(lines[i].message, c.errors[i]);
    }
  }
}

TEST_F(FillExposureSettingsTest, LogsLinesAndGain) {
  request_->gain = 4096;
  request_->lineCount = 2;
  LogCapture capture;

  ASSERT_EQ(Fill(), 1);

  const auto lines = capture.AndroidLines();
  ASSERT_EQ(lines.size(), 2u) << capture.Dump();
  for (const auto& line : lines) {
    EXPECT_EQ(line.priority, 6);
    EXPECT_EQ(line.tag, "GC02M1");
  }
  // The log shows the line count after it was raised from 2 to 4, not the one requested.
  EXPECT_EQ(lines[0].message, "FillExposureSettings, reg_fline=1240, reg_line=4");
  // gain_b6 is the analog code, gain_b1 and gain_b2 the high and low digital parts; the message
  // ends in a newline of its own.
  EXPECT_EQ(lines[1].message,
            "FillExposureSettings, gain=4096, gain_b6=5, gain_b1=4, gain_b2=132\n");
}

// A null output, request or configuration must be refused before anything is stored or logged. The
// line count of 2 would turn into 4 if the call got as far as raising it.
TEST_F(FillExposureSettingsTest, NullArgumentsAndNullConfigWriteNothing) {
  request_->lineCount = 2;
  const ExposureSettingsRequest requestBefore = *request_;
  LogCapture capture;

  EXPECT_EQ(table_.FillExposureSettings(nullptr, request_.get()), 0);
  EXPECT_EQ(
      table_.FillExposureSettings(reinterpret_cast<RegisterSettingList*>(output_.get()), nullptr),
      0);
  request_->registerConfig = nullptr;
  EXPECT_EQ(Fill(), 0);

  EXPECT_EQ(request_->lineCount, 2u);
  EXPECT_EQ(request_->gain, requestBefore.gain);
  EXPECT_EQ(request_->frameLengthLines, requestBefore.frameLengthLines);
  // Unlike the refusal of an oversized count, which empties the list, this one leaves even the
  // count unwritten, so the host has to look at the result before reading the list.
  EXPECT_EQ(output_->count, kOutputFillWord);
  EXPECT_EQ(output_->entries[0].registerAddress, kOutputFillWord);
  EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
}

}  // namespace

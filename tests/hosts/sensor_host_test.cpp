// vek_sensor_host run as a user runs it: the host's pre and post register
// lists frame the library's own entries, a gain sweep gives one split per
// gain, and bad input ends with a one-line reason and a non-zero exit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "program_run.h"
#include "host/shared_library.h"

namespace vek::test {
namespace {

const std::string kHost = VEK_SENSOR_HOST;

// Supplies the library, exposure and register addresses that stay the same from test to test, then
// appends the test's own arguments. A case therefore spells out just its gain or sweep, its lists
// and the output form.
ProgramRun Sensor(const std::vector<std::string>& arguments) {
  std::vector<std::string> args{kHost,
                                "--library",
                                vek::host::BuiltLibraryPath("com.oph.sensor.vey_gc02m1.so"),
                                "--lines",
                                "1000",
                                "--frame-length",
                                "1240",
                                "--frame-length-address",
                                "0x0340",
                                "--line-count-address",
                                "0x0202",
                                "--gain-address",
                                "0x00b0"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return RunProgram(args);
}

TEST(SensorHostTest, PreAndPostListsFrameTheLibrarysEntries) {
  ScratchFolder folder;
  // Addresses and data may be hex strings or plain numbers: "0x0100" must come out as 256 and
  // "0x10" as 16. The first entry omits codePair and extraValue, which are expected back as [1, 1]
  // and 0.
  const std::string pre = folder.Write("pre.json", R"([
    {"address": "0x0100", "data": 0},
    {"address": 254, "data": "0x10", "codePair": [2, 3], "extraValue": 7}])");
  const std::string post = folder.Write("post.json", R"([{"address": "0x0100", "data": 1}])");
  const ProgramRun run = Sensor({"--gain", "4", "--pre", pre, "--post", post, "--json"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const nlohmann::json list = nlohmann::json::parse(run.out)["fillExposureSettings"];
  // 2 pre entries + 8 of the library + 1 post entry = 11.
  EXPECT_EQ(list["count"], 11);
  const nlohmann::json& registers = list["registers"];
  // Fatal on purpose: the fixed indexes below are valid only with 11 entries present.
  ASSERT_EQ(registers.size(), 11u);
  EXPECT_EQ(registers[0], nlohmann::json::parse(
                              R"({"registerAddress": 256, "codePair": [1, 1], "extraValue": 0,
                                  "registerData": 0})"));
  // Address 254 is also 0xFE, the library's own first address, so entries 1 and 2 share it. Both
  // must stay in the list; a repeated address is not merged.
  EXPECT_EQ(registers[1], nlohmann::json::parse(
                              R"({"registerAddress": 254, "codePair": [2, 3], "extraValue": 7,
                                  "registerData": 16})"));
  // The library's own eight: 0xFE first, the gain registers last.
  EXPECT_EQ(registers[2]["registerAddress"], 0xFE);
  // Index 9 is the last of the library's eight (2 + 8 - 1), and 0xB0 is the --gain-address that
  // Sensor passes.
  EXPECT_EQ(registers[9]["registerAddress"], 0xB0);
  // The post entry repeats the address of the first pre entry; its data, 1 instead of 0, tells the
  // two apart.
  EXPECT_EQ(registers[10]["registerAddress"], 256);
  EXPECT_EQ(registers[10]["registerData"], 1);
}

// FROM 1 TO 3 in steps of 1 includes both ends, hence three rows.
TEST(SensorHostTest, GainSweepSplitsEveryGain) {
  const ProgramRun run = Sensor({"--sweep", "1", "3", "1", "--json"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const nlohmann::json rows = nlohmann::json::parse(run.out)["sweep"];
  ASSERT_EQ(rows.size(), 3u);
  // The expected analog code is 1024 times the gain, while the digital code stays at 1024 in each
  // row: at these gains the analog part carries the whole change.
  const uint32_t analogCodes[] = {1024, 2048, 3072};
  for (size_t index = 0; index < rows.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(rows[index]["gain"], 1.0 + index);
    EXPECT_EQ(rows[index]["calculateExposure"]["A_Reg_Gain"], analogCodes[index]);
    EXPECT_EQ(rows[index]["calculateExposure"]["D_Reg_Gain"], 1024);
    // Without pre and post lists just the library's own eight entries remain.
    EXPECT_EQ(rows[index]["fillExposureSettings"]["count"], 8);
  }
}

TEST(SensorHostTest, BadInputEndsWithOneLineReasonAndNonZeroExit) {
  ScratchFolder folder;
  // Eleven well-formed entries, one over the limit of 10, so that their number is the only ground
  // for refusal.
  std::string eleven = "[";
  for (int entry = 0; entry < 11; ++entry) {
    eleven += std::string(entry == 0 ? "" : ",") + R"({"address": 1, "data": 1})";
  }
  eleven += "]";
  const std::string tooLong = folder.Write("eleven.json", eleven);
  // Both the object and the array are left open.
  const std::string malformed = folder.Write("malformed.json", R"([{"address": 1)");
  const std::string negative = folder.Write("negative.json", R"([{"address": -1, "data": 0}])");
  const std::string noData = folder.Write("nodata.json", R"([{"address": 1}])");
  // The text starts as valid hex and goes wrong at its last character, so a reader that stops at
  // the first bad digit would take it for 1.
  const std::string badHex = folder.Write("hex.json", R"([{"address": "0x1g", "data": 0}])");
  struct Case {
    std::vector<std::string> args;
    int exitStatus;
    std::string message;
  };
  // Mistakes that the command-line parser finds carry its own statuses from program_run.h. Bad
  // list contents and a bad sweep range are expected to end with 1.
  const Case cases[] = {
      {{"--gain", "2", "--pre", folder.Path("missing.json")}, kInvalidValue, "File does not exist"},
      {{"--gain", "2", "--pre", malformed}, 1, "malformed JSON"},
      {{"--gain", "2", "--post", tooLong}, 1, "11 entries, at most 10 fit"},
      {{"--gain", "2", "--pre", negative},
       1,
       "entry 0: \"address\" must be a 32-bit unsigned number, not -1"},
      {{"--gain", "2", "--pre", noData}, 1, "key 'data' not found"},
      {{"--gain", "2", "--pre", badHex}, 1, "\"address\" must be a 32-bit unsigned number"},
      {{"--sweep", "4", "1", "1"}, 1, "--sweep needs FROM <= TO"},
      {{"--sweep", "1", "4", "0"}, 1, "--sweep needs FROM <= TO, STEP > 0"},
      {{"--sweep", "1", "4"}, kWrongValueCount, "--sweep: At least 3 required but received 2"},
      {{"--gain", "2", "--sweep", "1", "2", "1"}, kExcludedOption, "--gain excludes --sweep"},
  };
  for (const Case& testCase : cases) {
    const ProgramRun run = Sensor(testCase.args);
    SCOPED_TRACE(testCase.message);
    EXPECT_EQ(run.exitStatus, testCase.exitStatus) << run.err;
    // A substring is enough, so each case gives just the telling part of the reason.
    EXPECT_NE(run.err.find(testCase.message), std::string::npos) << run.err;
  }
  // Sensor already names the built library, so this run lists its options itself. Apart from the
  // library path they are well formed, and the reason must name the file that could not be loaded.
  const ProgramRun missingLibrary =
      RunProgram({kHost, "--library", folder.Path("missing.so"), "--gain", "2", "--lines", "1",
                  "--frame-length", "1", "--frame-length-address", "1", "--line-count-address", "1",
                  "--gain-address", "1"});
  EXPECT_EQ(missingLibrary.exitStatus, 1);
  EXPECT_NE(missingLibrary.err.find("missing.so"), std::string::npos) << missingLibrary.err;
}

}  // namespace
}  // namespace vek::test

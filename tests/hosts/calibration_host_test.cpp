// vek_calibration_host run as a user runs it: images made from values
// decode back to those values through the real libraries, a corrupted block
// is reported with its status and exit status 2, and bad input ends with a
// one-line reason and a non-zero exit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "program_run.h"
#include "host/shared_library.h"

namespace vek::test {
namespace {

const std::string kHost = VEK_CALIBRATION_HOST;
// The two libraries expect images of different sizes, 6432 bytes for the EEPROM and 17 for the
// OTP; the bad-input test relies on one refusing the other's image.
const std::string kEepromLibrary =
    vek::host::BuiltLibraryPath("com.vey.eeprom.vey_gt24p64e_ov16a1q_eeprom.so");
const std::string kOtpLibrary =
    vek::host::BuiltLibraryPath("com.vey.eeprom.vey_kestrel_gc02m1_otp.so");

// The arguments begin with the image kind, "eeprom" or "otp". The exit status isn't checked here,
// so callers that need the image assert on it before decoding.
ProgramRun Make(const std::vector<std::string>& arguments) {
  std::vector<std::string> args{kHost, "make"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return RunProgram(args);
}

// With --json the report goes to standard output, where the tests parse it, while reasons for
// failure are read from standard error.
ProgramRun Decode(const std::string& library, const std::string& image) {
  return RunProgram({kHost, "decode", "--json", "--library", library, "--image", image});
}

// A round trip through two processes: make encodes the values into an image and decode reads them
// back through the library. With 1.0 stored as 16384, 18432 / 16384 = 1.125 and 14336 / 16384 =
// 0.875; both lie 0.125 from the golden ratio, inside the 0.2 that a tolerance of 200 allows.
TEST(CalibrationHostTest, EepromMadeFromValuesDecodesToThem) {
  ScratchFolder folder;
  // Unit ratios 1.125 and 0.875 of the golden 1.0, within 20 % tolerances.
  const std::string values = folder.Write(
      "values.json", R"({
    "whiteBalance": {"unitRg": 18432, "unitBg": 14336, "rgLowerTolerance": 200,
                     "rgUpperTolerance": 200, "bgLowerTolerance": 200, "bgUpperTolerance": 200},
    "manufacturing": {"partNumber": "ABCDEFGH", "year": 23, "month": 12, "day": 31},
    "lensShading": [)" + [] {
        // Spells out four JSON arrays of 221 points each. The comma goes before every element but
        // the first, since JSON permits no trailing comma.
        std::string tables;
        for (int table = 0; table < 4; ++table) {
          tables += (table == 0 ? "[" : ",[");
          for (int point = 0; point < 221; ++point)
            tables += (point == 0 ? "" : ",") + std::string("2048");
          tables += "]";
        }
        return tables;
      }() + "]}");
  ASSERT_EQ(Make({"eeprom", "--values", values, "-o", folder.Path("eeprom.bin")}).exitStatus, 0);

  const ProgramRun run = Decode(kEepromLibrary, folder.Path("eeprom.bin"));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["imageSize"], 6432);
  EXPECT_EQ(report["statuses"]["wbStatus"], "OK");
  EXPECT_EQ(report["statuses"]["mnfStatus"], "OK");
  EXPECT_EQ(report["statuses"]["lsStatus"], "OK");
  // Exact comparison works because 1.125 and 0.875 have exact binary forms.
  EXPECT_EQ(report["whiteBalance"]["rOverG"], 1.125);
  EXPECT_EQ(report["whiteBalance"]["bOverG"], 0.875);
  // The decoded text isn't the input verbatim: the part number gains the prefix SC, and year 23
  // becomes 2023.
  EXPECT_EQ(report["manufacturing"]["partNumber"], "SCABCDEFGH");
  EXPECT_EQ(report["manufacturing"]["manufactureDate"], "2023/12/31");
  // Looks at both ends of the last table, which a block read short would miss.
  EXPECT_EQ(report["lensShading"]["tables"][3]["first"], 2048.0);
  EXPECT_EQ(report["lensShading"]["tables"][3]["last"], 2048.0);
}

TEST(CalibrationHostTest, OtpMadeFromValuesDecodesThePageInUse) {
  ScratchFolder folder;
  // Page 1 marked in use (bits 5-4 = 01): unit 0xA00 / golden 0x800 = 1.25,
  // unit 0x900 / golden 0x800 = 1.125.
  const std::string values = folder.Write("values.json", R"({"flags": 16, "pages": [
    {"goldenRg": 2048, "goldenBg": 2048, "unitRg": 2048, "unitBg": 2048},
    {"goldenRg": 2048, "goldenBg": 2048, "unitRg": 2560, "unitBg": 2304}]})");
  ASSERT_EQ(Make({"otp", "--values", values, "-o", folder.Path("otp.bin")}).exitStatus, 0);

  const ProgramRun run = Decode(kOtpLibrary, folder.Path("otp.bin"));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["imageSize"], 17);
  EXPECT_EQ(report["statuses"]["wbStatus"], "OK");
  // Page 0 has equal unit and golden values and would give 1.0 twice, so these ratios can only
  // come from page 1.
  EXPECT_EQ(report["whiteBalance"]["rOverG"], 1.25);
  EXPECT_EQ(report["whiteBalance"]["bOverG"], 1.125);
}

TEST(CalibrationHostTest, CorruptedBlockIsReportedWithItsStatusAndExitStatus2) {
  // A block has one name for --corrupt and another in the report: damage to "lsc" appears as
  // lsStatus.
  struct Case {
    std::string kind;
    std::string block;
    std::string library;
    std::string failedStatus;
  };
  const Case cases[] = {
      {"eeprom", "wb", kEepromLibrary, "wbStatus"},
      {"eeprom", "mnf", kEepromLibrary, "mnfStatus"},
      {"eeprom", "lsc", kEepromLibrary, "lsStatus"},
      {"otp", "page0", kOtpLibrary, "wbStatus"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.kind + " " + testCase.block);
    // A new folder for each case, so no image is carried over from the case before.
    ScratchFolder folder;
    const std::string image = folder.Path("image.bin");
    ASSERT_EQ(Make({testCase.kind, "--corrupt", testCase.block, "-o", image}).exitStatus, 0);
    const ProgramRun run = Decode(testCase.library, image);
    EXPECT_EQ(run.exitStatus, 2);
    // The report is printed even when decoding ends with status 2. The statuses are copied out
    // because the parsed document is a temporary that ends with this statement.
    const nlohmann::json statuses = nlohmann::json::parse(run.out)["statuses"];
    for (const auto& [name, status] : statuses.items()) {
      if (name == testCase.failedStatus) {
        EXPECT_EQ(status, "CRC_FAILURE");
      } else {
        // Damage to one block must not spread to the others. NOT_AVAILABLE passes too, as it
        // reports no checksum failure.
        EXPECT_TRUE(status == "OK" || status == "NOT_AVAILABLE") << name << " " << status;
      }
    }
    EXPECT_NE(run.err.find("not OK: " + testCase.failedStatus + " CRC_FAILURE"), std::string::npos)
        << run.err;
  }
}

TEST(CalibrationHostTest, BadInputEndsWithOneLineReasonAndNonZeroExit) {
  ScratchFolder folder;
  const std::string eeprom = folder.Path("eeprom.bin");
  ASSERT_EQ(Make({"eeprom", "-o", eeprom}).exitStatus, 0);
  // Cut off inside the array, so the parser fails before any value is looked at.
  const std::string malformed = folder.Write("malformed.json", R"({"pages": [)");
  // 4096 is one above the largest accepted value, 4095.
  const std::string outOfRange = folder.Write("range.json", R"({"pages": [{"goldenRg": 4096}]})");
  // Five characters where the part number needs exactly eight.
  const std::string wrongText =
      folder.Write("text.json", R"({"manufacturing": {"partNumber": "SHORT"}})");
  struct Case {
    std::vector<std::string> args;
    int exitStatus;
    std::string message;
  };
  // The exit status tells who refused the input: kInvalidValue comes from the option parser, 1
  // from the host once options are parsed, and 2 from a decode that ran but gave a status that
  // isn't OK. A missing image is thus caught by the parser, a missing library only when the host
  // tries to load it.
  const Case cases[] = {
      {{"decode", "--library", kEepromLibrary, "--image", folder.Path("missing.bin")},
       kInvalidValue,
       "File does not exist"},
      {{"decode", "--library", folder.Path("missing.so"), "--example", "eeprom"}, 1, "missing.so"},
      // An EEPROM image handed to the OTP library has the wrong size.
      {{"decode", "--library", kOtpLibrary, "--image", eeprom},
       2,
       "not OK: wbStatus UNKNOWN_FAILURE"},
      {{"make", "otp", "--values", malformed, "-o", folder.Path("x.bin")}, 1, "malformed JSON"},
      {{"make", "otp", "--values", outOfRange, "-o", folder.Path("x.bin")},
       1,
       "\"goldenRg\" must be a whole number from 0 to 4095"},
      {{"make", "eeprom", "--values", wrongText, "-o", folder.Path("x.bin")},
       1,
       "\"partNumber\" must be text of 8 characters"},
      {{"make", "otp", "--corrupt", "lsc", "-o", folder.Path("x.bin")},
       1,
       "no block \"lsc\" in this image"},
      {{"make", "eeprom", "-o", folder.Path("no/such/folder/x.bin")}, 1, "cannot write"},
      {{"decode", "--library", kEepromLibrary}, 1, "one of --image or --example is required"},
  };
  for (const Case& testCase : cases) {
    std::vector<std::string> args{kHost};
    args.insert(args.end(), testCase.args.begin(), testCase.args.end());
    const ProgramRun run = RunProgram(args);
    SCOPED_TRACE(testCase.message);
    EXPECT_EQ(run.exitStatus, testCase.exitStatus) << run.err;
    EXPECT_NE(run.err.find(testCase.message), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace vek::test

// The library interface of both calibration libraries: their tables, the
// status report, the size check and the raw dump, through the built .so.
#include <android/log.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "calibration/images/calibration_images.h"
#include "calibration_host.h"

namespace {

using vek::calibration_images::EepromImage;
using vek::calibration_images::OtpImage;
using vek::test::CalibrationHostTest;
using vek::test::ImageBytes;
using vek::test::kEepromDump;
using vek::test::kEepromLibrary;
using vek::test::kOtpDump;
using vek::test::kOtpLibrary;

constexpr int kInfo = ANDROID_LOG_INFO;
constexpr int kError = ANDROID_LOG_ERROR;

// The last three names have no space behind their colon, unlike the first five. The expected text
// has to keep that difference.
const std::string kAllNotAvailable =
    " [FACTORY] [VEY_CALIBRATION] mnfStatus: NOT_AVAILABLE; wbStatus: NOT_AVAILABLE; "
    "afStatus: NOT_AVAILABLE; lsStatus: NOT_AVAILABLE; pdafStatus: NOT_AVAILABLE; "
    "dualStatus:NOT_AVAILABLE; oisStatus:NOT_AVAILABLE; stereoCalStatus:NOT_AVAILABLE";

// A host table holding recognisable values in every member.
CalibrationApiTable PatternTable() {
  CalibrationApiTable table;
  // Filling by bytes makes each 32-bit member read 0x5C5C5C5C and each pointer equal
  // kPatternPointer, so a member the library does not write can be told from one it sets to zero.
  std::memset(&table, 0x5C, sizeof(table));
  return table;
}

// Eight pattern bytes, the width of a pointer on a 64-bit build. It is only compared and never
// followed.
void* const kPatternPointer = reinterpret_cast<void*>(0x5C5C5C5C5C5C5C5CULL);

void ExpectAll(const CalibrationStatusRecord& statuses, CalibrationStatus expected) {
  for (CalibrationStatus status :
       {statuses.mnfStatus, statuses.wbStatus, statuses.afStatus, statuses.lsStatus,
        statuses.pdafStatus, statuses.dualStatus, statuses.oisStatus, statuses.stereoCalStatus}) {
    EXPECT_EQ(status, expected);
  }
}

void ExpectZeroTail(const CalibrationStatusRecord& statuses) {
  for (uint8_t byte : statuses.reservedTail) EXPECT_EQ(byte, 0);
}

using CalibrationInterface = CalibrationHostTest;

TEST_F(CalibrationInterface, EepromTableFillsItsSlotsAndLeavesTheRest) {
  // The library receives a table already filled with the pattern, so the checks below separate
  // three outcomes: written, cleared and left alone.
  Load(kEepromLibrary, PatternTable());
  const CalibrationApiTable& t = table();
  EXPECT_EQ(t.leadingValue, 0x5C5C5C5Cu);
  // These two header values are written by the library, while leadingValue and unused around them
  // keep the pattern.
  EXPECT_EQ(t.headerValues[0], 1u);
  EXPECT_EQ(t.headerValues[1], 0u);
  EXPECT_EQ(t.unused, 0x5C5C5C5Cu);
  EXPECT_NE(t.format_lsc, nullptr);
  // A check against null is not enough here, because an untouched slot holds the pattern and is
  // not null either. Both checks together show that the slot was really filled.
  EXPECT_NE(reinterpret_cast<void*>(t.format_lsc), kPatternPointer);
  EXPECT_NE(t.format_wbdata, nullptr);
  EXPECT_NE(reinterpret_cast<void*>(t.format_wbdata), kPatternPointer);
  EXPECT_NE(t.format_mnf_data, nullptr);
  EXPECT_NE(reinterpret_cast<void*>(t.format_mnf_data), kPatternPointer);
  EXPECT_NE(t.get_cal_status, nullptr);
  EXPECT_NE(reinterpret_cast<void*>(t.get_cal_status), kPatternPointer);
  // The EEPROM library leaves these slots as the host passed them, unlike the OTP library, which
  // clears some of them.
  for (void* slot : t.furtherSlots) EXPECT_EQ(slot, kPatternPointer);
}

TEST_F(CalibrationInterface, OtpTableClearsTheSlotsItDoesNotSupply) {
  Load(kOtpLibrary, PatternTable());
  const CalibrationApiTable& t = table();
  EXPECT_EQ(t.leadingValue, 0x5C5C5C5Cu);
  EXPECT_EQ(t.headerValues[0], 1u);
  EXPECT_EQ(t.headerValues[1], 0u);
  EXPECT_EQ(t.unused, 0x5C5C5C5Cu);
  // A null here means the library wrote the slot: had it been skipped, it would still hold the
  // pattern.
  EXPECT_EQ(t.format_lsc, nullptr);
  EXPECT_EQ(t.format_mnf_data, nullptr);
  EXPECT_NE(t.format_wbdata, nullptr);
  EXPECT_NE(reinterpret_cast<void*>(t.format_wbdata), kPatternPointer);
  EXPECT_NE(t.get_cal_status, nullptr);
  EXPECT_NE(reinterpret_cast<void*>(t.get_cal_status), kPatternPointer);
  // Table offsets 32, 40 and 64 are cleared, 48, 56 and 72 kept.
  const void* expected[6] = {nullptr, nullptr, kPatternPointer,
                             kPatternPointer, nullptr, kPatternPointer};
  // Slots are eight bytes apart from offset 32, so index 4 is offset 32 + 4 * 8 = 64, one of the
  // cleared ones.
  for (size_t slot = 0; slot < 6; ++slot) EXPECT_EQ(t.furtherSlots[slot], expected[slot]) << slot;
}

TEST_F(CalibrationInterface, BeforeAnyFormatterEveryStatusIsNotAvailable) {
  for (const char* library : {kEepromLibrary, kOtpLibrary}) {
    Load(library);
    // Drops what was logged during loading, so the count below covers the getter call alone.
    logs_.Clear();
    const CalibrationStatusRecord statuses = Statuses();
    ExpectAll(statuses, CalibrationStatus::kNotAvailable);
    ExpectZeroTail(statuses);
    // This compares addresses, not text. It works because the loop variable is a copy of one of
    // these same constants.
    const char* getter = library == kEepromLibrary ? "vey_gt24p64e_ov16a_get_cal_status"
                                                   : "gc02m1_otp_get_cal_status";
    EXPECT_EQ(Logged(kInfo, getter, kAllNotAvailable), 1u) << logs_.Dump();
  }
}

TEST_F(CalibrationInterface, MixedEepromImageReportsEachBlock) {
  Load(kEepromLibrary);
  EepromImage image = EepromImage().withCrc();
  // Only a stored checksum bit changes and the white-balance values stay intact, so the failure
  // reported below can come from the CRC comparison alone.
  image.setByte(0x6D, image.byte(0x6D) ^ 0x01);  // white-balance CRC
  WbCalibrationRecord wb{};
  ManufacturingInfoRecord mnf{};
  LscCalibrationRecord lsc{};
  // All three formatters run before the statuses are read, because each one sets the status of its
  // own block and the getter reports them together. A failure in one block must not alter the
  // result of the others.
  table().format_mnf_data(image.data(), image.size(), &mnf);
  table().format_wbdata(image.data(), image.size(), &wb);
  table().format_lsc(image.data(), image.size(), &lsc);
  // Formatter output is dropped here so that the dump printed on a failure holds the getter's line
  // and little else.
  logs_.Clear();
  const CalibrationStatusRecord statuses = Statuses();
  EXPECT_EQ(statuses.mnfStatus, CalibrationStatus::kOk);
  EXPECT_EQ(statuses.wbStatus, CalibrationStatus::kCrcFailure);
  EXPECT_EQ(statuses.lsStatus, CalibrationStatus::kOk);
  // The table has no formatter for these five blocks, so they stay at their starting value
  // whatever the image holds.
  for (CalibrationStatus untouched : {statuses.afStatus, statuses.pdafStatus, statuses.dualStatus,
                                      statuses.oisStatus, statuses.stereoCalStatus}) {
    EXPECT_EQ(untouched, CalibrationStatus::kNotAvailable);
  }
  ExpectZeroTail(statuses);
  EXPECT_EQ(Logged(kInfo, "vey_gt24p64e_ov16a_get_cal_status",
                   " [FACTORY] [VEY_CALIBRATION] mnfStatus: OK; wbStatus: CRC_FAILURE; "
                   "afStatus: NOT_AVAILABLE; lsStatus: OK; pdafStatus: NOT_AVAILABLE; "
                   "dualStatus:NOT_AVAILABLE; oisStatus:NOT_AVAILABLE; "
                   "stereoCalStatus:NOT_AVAILABLE"),
            1u)
      << logs_.Dump();
}

// Each formatter given a size one off: status 3, the size message (and the
// EEPROM formatters' own line), and a record left as the host passed it
// apart from a white-balance record's isValid.
TEST_F(CalibrationInterface, SizeOneOffIsRefusedByEveryFormatter) {
  const EepromImage eeprom = EepromImage().withCrc();
  const OtpImage otp = OtpImage().flags(0x40).page(0, {0x800, 0x800, 0x800, 0x800}).withCrc();
  struct Case {
    const char* library;
    const char* formatter;  // name in the second error line; null for the OTP library
    uint32_t size;
    uint32_t expected;
  };
  // Each formatter is tried one byte below and one byte above the size it accepts, which shows
  // that the check is for equality and not for a minimum.
  const Case cases[] = {
      {kEepromLibrary, "vey_gt24p64e_ov16a_format_wbdata", 6431, 6432},
      {kEepromLibrary, "vey_gt24p64e_ov16a_format_wbdata", 6433, 6432},
      {kEepromLibrary, "vey_gt24p64e_ov16a_format_mnf_data", 6431, 6432},
      {kEepromLibrary, "vey_gt24p64e_ov16a_format_mnf_data", 6433, 6432},
      {kEepromLibrary, "vey_gt24p64e_ov16a_format_lsc", 6431, 6432},
      {kEepromLibrary, "vey_gt24p64e_ov16a_format_lsc", 6433, 6432},
      {kOtpLibrary, nullptr, 16, 17},
      {kOtpLibrary, nullptr, 18, 17},
  };
  SetDebugProperty("1");  // a refused image is never dumped
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.formatter != nullptr ? c.formatter : "gc02m1_otp_format_wbdata") +
                 " size " + std::to_string(c.size));
    Load(c.library);
    logs_.Clear();
    // Large enough for the size passed, so only the size check can refuse it.
    std::vector<uint8_t> bytes(c.size, 0);
    // The library is again picked by address, which holds because the cases store these constants
    // themselves.
    const std::vector<uint8_t>& valid = c.library == kEepromLibrary ? eeprom.bytes() : otp.bytes();
    // The shorter length limits the copy: size 6431 loses the image's last byte, while 6433 keeps
    // the whole image and ends in one zero. The template argument is needed because the two
    // lengths can have different types.
    std::copy(valid.begin(), valid.begin() + std::min<size_t>(valid.size(), c.size), bytes.begin());
    // Starts at a value other than the expected one, so a branch that forgot to read its status
    // would fail the check below.
    CalibrationStatus status = CalibrationStatus::kNotAvailable;
    const std::string formatter = c.formatter != nullptr ? c.formatter : "";
    // The formatter to call is chosen from its name. OTP cases carry no name, match neither
    // pattern and so end in the white-balance branch, the only formatter that library supplies.
    if (formatter.find("_lsc") != std::string::npos) {
      LscCalibrationRecord record;
      // A nonzero fill makes a record that was cleared on refusal differ from one that was left
      // alone.
      std::memset(&record, 0x77, sizeof(record));
      LscCalibrationRecord before = record;
      table().format_lsc(bytes.data(), c.size, &record);
      EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
      status = Statuses().lsStatus;
    } else if (formatter.find("_mnf_") != std::string::npos) {
      ManufacturingInfoRecord record;
      std::memset(&record, 'm', sizeof(record));
      ManufacturingInfoRecord before = record;
      table().format_mnf_data(bytes.data(), c.size, &record);
      EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
      status = Statuses().mnfStatus;
    } else {
      // isValid starts at 1, so reading 0 afterwards proves that the refusal cleared it. The other
      // members hold distinct values to show that they were not written.
      WbCalibrationRecord record = {1, 7, 2.0f, 3.0f, 4.0f};
      table().format_wbdata(bytes.data(), c.size, &record);
      EXPECT_EQ(record.isValid, 0u);
      EXPECT_EQ(record.kindCode, 7u);
      EXPECT_EQ(record.rOverG, 2.0f);
      EXPECT_EQ(record.bOverG, 3.0f);
      EXPECT_EQ(record.grOverGb, 4.0f);
      status = Statuses().wbStatus;
    }
    EXPECT_EQ(status, CalibrationStatus::kUnknownFailure);
    // The message names both sizes, for example 6431 as given and 6432 as expected.
    EXPECT_EQ(Logged(kError, "is_buf_size_valid",
                     " Invalid buffer size " + std::to_string(c.size) + ". Expected " +
                         std::to_string(c.expected) + "."),
              1u)
        << logs_.Dump();
    // Counts every error line, so an additional one fails too: the EEPROM formatters add a line of
    // their own to the size message, the OTP formatter does not.
    EXPECT_EQ(LoggedAt(kError), c.formatter != nullptr ? 2u : 1u) << logs_.Dump();
    if (c.formatter != nullptr) {
      EXPECT_EQ(Logged(kError, c.formatter, " OTP DATA LENGTH INVALID!!!"), 1u) << logs_.Dump();
    }
    // Both dump paths are checked whichever library is loaded, with dumping switched on.
    EXPECT_FALSE(Exists(kEepromDump));
    EXPECT_FALSE(Exists(kOtpDump));
  }
}

TEST_F(CalibrationInterface, StatusesFollowTheLatestCall) {
  Load(kEepromLibrary);
  const EepromImage image = EepromImage().withCrc();
  WbCalibrationRecord record{};
  // A size of 6431 is refused first, so the later success has to replace a failure already on
  // record.
  table().format_wbdata(image.data(), image.size() - 1, &record);
  EXPECT_EQ(record.isValid, 0u);
  EXPECT_EQ(Statuses().wbStatus, CalibrationStatus::kUnknownFailure);
  // The same record is used again, so its isValid has to go from 0 back to 1.
  table().format_wbdata(image.data(), image.size(), &record);
  EXPECT_EQ(record.isValid, 1u);
  EXPECT_EQ(Statuses().wbStatus, CalibrationStatus::kOk);
  // The getter does not reset what it reports.
  EXPECT_EQ(Statuses().wbStatus, CalibrationStatus::kOk);
}

// A null image or record with a matching size is refused like a wrong size
// instead of being read or written through.
TEST_F(CalibrationInterface, NullImageOrRecordIsAnInvalidImage) {
  // Dumping is switched on so that a missing dump file means the call was refused, not that the
  // dump was off.
  SetDebugProperty("1");
  Load(kEepromLibrary);
  const EepromImage image = EepromImage().withCrc();
  WbCalibrationRecord wb = {1, 7, 2.0f, 3.0f, 4.0f};
  table().format_wbdata(nullptr, image.size(), &wb);
  EXPECT_EQ(wb.isValid, 0u);
  EXPECT_EQ(wb.kindCode, 7u);
  // With no record there is no isValid to clear, so only the status and the log can show the
  // refusal.
  table().format_wbdata(image.data(), image.size(), nullptr);
  LscCalibrationRecord lsc;
  std::memset(&lsc, 0x77, sizeof(lsc));
  const LscCalibrationRecord lscBefore = lsc;
  table().format_lsc(nullptr, image.size(), &lsc);
  EXPECT_EQ(std::memcmp(&lsc, &lscBefore, sizeof(lsc)), 0);
  table().format_lsc(image.data(), image.size(), nullptr);
  table().format_mnf_data(image.data(), image.size(), nullptr);
  EXPECT_FALSE(Exists(kEepromDump));
  // Read after all five calls. Each formatter has been refused at least once and none has
  // succeeded since.
  CalibrationStatusRecord statuses = Statuses();
  EXPECT_EQ(statuses.wbStatus, CalibrationStatus::kUnknownFailure);
  EXPECT_EQ(statuses.lsStatus, CalibrationStatus::kUnknownFailure);
  EXPECT_EQ(statuses.mnfStatus, CalibrationStatus::kUnknownFailure);
  // White balance and lens shading were each called with a null image and with a null record,
  // hence two lines. The manufacturing formatter was called with a null record only, hence one.
  EXPECT_EQ(Logged(kError, "vey_gt24p64e_ov16a_format_wbdata", " Null image or output record"), 2u);
  EXPECT_EQ(Logged(kError, "vey_gt24p64e_ov16a_format_lsc", " Null image or output record"), 2u);
  EXPECT_EQ(Logged(kError, "vey_gt24p64e_ov16a_format_mnf_data", " Null image or output record"),
            1u);

  Load(kOtpLibrary);
  table().format_wbdata(nullptr, vek::test::kOtpSize, &wb);
  // The temporary image lives until the end of this statement, so its data pointer is valid
  // throughout the call.
  table().format_wbdata(OtpImage().data(), vek::test::kOtpSize, nullptr);
  EXPECT_FALSE(Exists(kOtpDump));
  EXPECT_EQ(Statuses().wbStatus, CalibrationStatus::kUnknownFailure);
  EXPECT_EQ(Logged(kError, "gc02m1_otp_format_wbdata", " Null image or output record"), 2u);

  // Null host tables and status records are refused with a line, not dereferenced.
  table().get_cal_status(nullptr);
  EXPECT_EQ(Logged(kError, "gc02m1_otp_get_cal_status", " Null status record"), 1u);
  // Calls the library's entry function directly with no table to fill. The OTP library is the one
  // loaded at this point.
  entry()(nullptr);
  EXPECT_EQ(Logged(kError, "GetEEPROMLibraryAPIs", " Null library table"), 1u);
}

TEST_F(CalibrationInterface, DebugPropertyEnablesTheDumpWhenNonZero) {
  const EepromImage eeprom = EepromImage().withCrc();
  const OtpImage otp = OtpImage().flags(0x40).page(0, {0x800, 0x800, 0x800, 0x800}).withCrc();
  struct Case {
    const char* value;  // null: property not set
    bool dumps;
  };
  // A leading number decides, as the cases show: 7abc counts as 7 and enables the dump, -1 is
  // nonzero and enables it too, while true has no leading digits and counts as zero.
  const Case cases[] = {{"1", true},  {"-1", true},    {"7abc", true}, {"0", false},
                        {"", false},  {"true", false}, {nullptr, false}};
  for (const char* library : {kEepromLibrary, kOtpLibrary}) {
    Load(library);
    const bool isEeprom = library == kEepromLibrary;
    const char* dump = isEeprom ? kEepromDump : kOtpDump;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(library) + " property " + (c.value != nullptr ? c.value : "unset"));
      if (c.value != nullptr) {
        SetDebugProperty(c.value);
      } else {
        // Removes the whole property file below the test root, so the property is absent and not
        // merely zero.
        std::filesystem::remove(root_ + "/build.prop");
      }
      // Other tests set the property before Load. Here the library stays loaded across the cases,
      // so this step has to come between the change and the formatter call.
      Reconfigure();
      // The enabled cases run first and leave a file behind. Without this removal a disabled case
      // would find that old file and seem to have dumped.
      RemoveFile(dump);
      // Each library is driven through the formatter that writes its dump: manufacturing data for
      // the EEPROM, white balance for the OTP.
      if (isEeprom) {
        ManufacturingInfoRecord record{};
        table().format_mnf_data(eeprom.data(), eeprom.size(), &record);
      } else {
        WbCalibrationRecord record{};
        table().format_wbdata(otp.data(), otp.size(), &record);
      }
      EXPECT_EQ(Exists(dump), c.dumps);
    }
  }
}

TEST_F(CalibrationInterface, EepromDumpHoldsTheImageReadableToAll) {
  // This mask removes group and other access from newly created files. A mode of 0644 is then only
  // possible if the library sets the mode itself, independent of the process mask.
  umask(077);
  SetDebugProperty("1");
  Load(kEepromLibrary);
  // One lens-shading value is set so that the dump comparison covers a distinctive value far
  // behind the manufacturing block.
  const EepromImage image = EepromImage().lensShading(2, 100, 0x1234).withCrc();
  ManufacturingInfoRecord record{};
  table().format_mnf_data(image.data(), image.size(), &record);
  EXPECT_EQ(ReadFile(kEepromDump), ImageBytes(image.data(), image.size()));
  struct stat info {};
  ASSERT_EQ(stat(OnDisk(kEepromDump).c_str(), &info), 0);
  // st_mode also holds the file type, so the mask keeps only the nine permission bits.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  const char* step = "vey_gt24p64e_ov16a_eeprom_dump_bin";
  EXPECT_EQ(Logged(kInfo, step, "  start writing file"), 1u) << logs_.Dump();
  EXPECT_EQ(
      Logged(kInfo, step, "  Writing to /data/vendor/camera/vey_gt24p64e_ov16a_cali_dump.bin"), 1u);
  EXPECT_EQ(Logged(kInfo, step, "  end writing file"), 1u);
  // Each good call writes the dump again.
  table().format_mnf_data(image.data(), image.size(), &record);
  // The log was not cleared, so the count includes the first call's line.
  EXPECT_EQ(Logged(kInfo, step, "  start writing file"), 2u);
}

TEST_F(CalibrationInterface, OtpDumpKeepsTheProcessMode) {
  // The same mask as in the EEPROM test, with the opposite outcome: this library leaves the mode
  // to the process, and 0666 without the bits of 077 is 0600.
  umask(077);
  SetDebugProperty("1");
  Load(kOtpLibrary);
  const OtpImage image = OtpImage().flags(0x40).page(0, {0x800, 0x800, 0x900, 0x900}).withCrc();
  WbCalibrationRecord record{};
  table().format_wbdata(image.data(), image.size(), &record);
  EXPECT_EQ(ReadFile(kOtpDump), ImageBytes(image.data(), image.size()));
  struct stat info {};
  ASSERT_EQ(stat(OnDisk(kOtpDump).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const char* step = "gc02m1_eeprom_dump_bin";
  // This start line has one leading space, while the two lines that follow, like the EEPROM
  // library's, have two.
  EXPECT_EQ(Logged(kInfo, step, " start writing file"), 1u) << logs_.Dump();
  EXPECT_EQ(Logged(kInfo, step, "  Writing to /data/vendor/camera/vey_gc02m1_otp_cali_dump.bin"),
            1u);
  EXPECT_EQ(Logged(kInfo, step, "  end writing file"), 1u);
}

// The page choice is made once, but the dump comes before it on every call:
// a later call dumps its own image even though no page is chosen again.
TEST_F(CalibrationInterface, OtpDumpIsWrittenAgainOnceAPageIsChosen) {
  SetDebugProperty("1");
  Load(kOtpLibrary);
  const OtpImage first = OtpImage().flags(0x40).page(0, {0x800, 0x800, 0x900, 0x900}).withCrc();
  WbCalibrationRecord record{};
  table().format_wbdata(first.data(), first.size(), &record);
  // The rest of the test needs a page that is already chosen, so it stops here if the first decode
  // failed.
  ASSERT_EQ(Statuses().wbStatus, CalibrationStatus::kOk);

  OtpImage later = first;
  later.setByte(8, later.byte(8) ^ 0x01);  // its CRC no longer matters
  table().format_wbdata(later.data(), later.size(), &record);

  // The two images differ only in byte 8, so this comparison tells a new dump from one left by the
  // first call.
  EXPECT_EQ(ReadFile(kOtpDump), ImageBytes(later.data(), later.size()));
  EXPECT_EQ(Logged(kInfo, "gc02m1_eeprom_dump_bin", " start writing file"), 2u) << logs_.Dump();
}

TEST_F(CalibrationInterface, EepromDumpOnlyAfterAGoodManufacturingCrc) {
  SetDebugProperty("1");
  Load(kEepromLibrary);
  EepromImage image = EepromImage().withCrc();
  // Changes a data byte inside the manufacturing block without renewing the CRC, so the stored
  // checksum no longer matches.
  image.setByte(0x10, image.byte(0x10) ^ 0x80);
  ManufacturingInfoRecord record{};
  table().format_mnf_data(image.data(), image.size(), &record);
  EXPECT_EQ(Statuses().mnfStatus, CalibrationStatus::kCrcFailure);
  EXPECT_FALSE(Exists(kEepromDump));
  // The other formatters never dump.
  WbCalibrationRecord wb{};
  LscCalibrationRecord lsc{};
  // An undamaged image rules out a bad CRC as the reason for the missing dump: these two
  // formatters simply do not write one.
  const EepromImage good = EepromImage().withCrc();
  table().format_wbdata(good.data(), good.size(), &wb);
  table().format_lsc(good.data(), good.size(), &lsc);
  EXPECT_FALSE(Exists(kEepromDump));
}

TEST_F(CalibrationInterface, OtpDumpIsWrittenEvenWhenThePageChoiceFails) {
  SetDebugProperty("1");
  Load(kOtpLibrary);
  OtpImage image = OtpImage().flags(0x40).page(0, {0x800, 0x800, 0x800, 0x800}).withCrc();
  // Byte 8 is the second CRC byte of page 0, the page that flag value 0x40 marks, so the page
  // choice must fail. The dump is written before that choice and still holds the damaged image.
  image.setByte(8, image.byte(8) ^ 0x01);
  WbCalibrationRecord record{};
  table().format_wbdata(image.data(), image.size(), &record);
  EXPECT_EQ(Statuses().wbStatus, CalibrationStatus::kCrcFailure);
  EXPECT_EQ(ReadFile(kOtpDump), ImageBytes(image.data(), image.size()));
}

TEST_F(CalibrationInterface, DumpThatCannotBeOpenedDoesNotStopDecoding) {
  // Without the directory the dump file cannot be created, so opening it fails even though dumping
  // is enabled.
  std::filesystem::remove_all(root_ + "/data");
  SetDebugProperty("1");
  Load(kEepromLibrary);
  const EepromImage image = EepromImage().withCrc();
  ManufacturingInfoRecord record{};
  table().format_mnf_data(image.data(), image.size(), &record);
  EXPECT_EQ(Logged(kError, "vey_gt24p64e_ov16a_eeprom_dump_bin",
                   " Cannot open file name: /data/vendor/camera/vey_gt24p64e_ov16a_cali_dump.bin"),
            1u)
      << logs_.Dump();
  // The closing line is logged even when the file could not be opened, so it does not prove that a
  // dump was written.
  EXPECT_EQ(Logged(kInfo, "vey_gt24p64e_ov16a_eeprom_dump_bin", "  end writing file"), 1u);
  // Status and record come out as for a successful call: a dump failure is logged but does not
  // reach the host as a decoding error.
  EXPECT_EQ(Statuses().mnfStatus, CalibrationStatus::kOk);
  EXPECT_STREQ(record.partNumber, "SC12345678");

  // The directory is still missing, so the OTP library meets the same open failure on its own
  // path.
  Load(kOtpLibrary);
  const OtpImage otp = OtpImage().flags(0x40).page(0, {0x800, 0x800, 0x800, 0x800}).withCrc();
  WbCalibrationRecord wb{};
  table().format_wbdata(otp.data(), otp.size(), &wb);
  EXPECT_EQ(Logged(kError, "gc02m1_eeprom_dump_bin",
                   " Cannot open file name: /data/vendor/camera/vey_gc02m1_otp_cali_dump.bin"),
            1u);
  EXPECT_EQ(Statuses().wbStatus, CalibrationStatus::kOk);
  EXPECT_EQ(wb.isValid, 1u);
}

}  // namespace

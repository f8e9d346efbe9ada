// Manufacturing data of the OV16A1Q EEPROM through the built library.
#include <android/log.h>

#include <cstring>
#include <functional>
#include <string>

#include "calibration/images/calibration_images.h"
#include "calibration_host.h"

namespace {

using vek::calibration_images::EepromImage;
using vek::calibration_images::EepromManufacturing;
using vek::test::kEepromLibrary;

// The step name under which Logged looks for this formatter's warnings and errors.
constexpr const char* kStep = "vey_gt24p64e_ov16a_format_mnf_data";
using Member = char (ManufacturingInfoRecord::*)[kManufacturingTextSize];

class EepromManufacturingTest : public vek::test::CalibrationHostTest {
 protected:
  void SetUp() override {
    CalibrationHostTest::SetUp();
    Load(kEepromLibrary);
  }
  // The host's record starts full of 'h' with reservedText set.
  static ManufacturingInfoRecord HostRecord() {
    ManufacturingInfoRecord record;
    // Leaves no terminator anywhere in the record, so a string comparison on a member succeeds
    // only if the library wrote the terminating zero itself.
    std::memset(&record, 'h', sizeof(record));
    std::strcpy(record.reservedText, "host text");
    return record;
  }
  // Starts each call from a fresh host record, so text from an earlier decode cannot satisfy a
  // later check.
  ManufacturingInfoRecord Decode(const EepromImage& image) {
    ManufacturingInfoRecord record = HostRecord();
    table().format_mnf_data(image.data(), image.size(), &record);
    return record;
  }
};

TEST_F(EepromManufacturingTest, DefaultBlockFillsNineMembersAndKeepsReservedText) {
  EepromManufacturing block;
  // Counts up from 0 to 15, so the expected text shows both the byte order and that every byte
  // takes two lower-case hex digits.
  for (uint8_t index = 0; index < 16; ++index) block.serialNumber[index] = index;
  const ManufacturingInfoRecord record = Decode(EepromImage().manufacturing(block).withCrc());
  EXPECT_EQ(Statuses().mnfStatus, CalibrationStatus::kOk);
  // Numbers are rendered without padding, here and in the date, where month 3 and day 7 stay
  // single digits. The serial number is the exception.
  EXPECT_STREQ(record.tableRevision, "0x1");
  EXPECT_STREQ(record.partNumber, "SC12345678");
  // "N/A" is the text of a known actuator code. An unknown code gives "Unknown" together with a
  // warning, and the check below finds no warning.
  EXPECT_STREQ(record.actuatorId, "N/A");
  EXPECT_STREQ(record.lensId, "Largan");
  EXPECT_STREQ(record.integrator, "OFilm");
  EXPECT_STREQ(record.factoryId, "A1");
  EXPECT_STREQ(record.manufactureLine, "1");
  EXPECT_STREQ(record.manufactureDate, "2021/3/7");
  EXPECT_STREQ(record.serialNumber, "000102030405060708090a0b0c0d0e0f");
  // The formatter has no stored item for this member and must leave the host's text in place.
  EXPECT_STREQ(record.reservedText, "host text");
  EXPECT_EQ(LoggedAt(ANDROID_LOG_WARN), 0u) << logs_.Dump();
  EXPECT_EQ(LoggedAt(ANDROID_LOG_ERROR), 0u) << logs_.Dump();
}

// One stored item changed from the default block at a time.
TEST_F(EepromManufacturingTest, EachItemRendersAsText) {
  struct Case {
    const char* name;
    std::function<void(EepromManufacturing&)> change;
    // A pointer to the one text member that the case checks, so that a single loop can serve
    // members of different names.
    Member member;
    const char* expected;
    const char* warning;  // tail of the expected warning, or null
  };
  // A zero byte ends the part number: with index 3 cleared, "SC" and the three characters before
  // it remain. Codes are matched exactly, so "of" is not "OF", and the second letter counts too,
  // as "OX" shows. Code 0x00 is a known lens but an unknown actuator. The three serial bytes given
  // are followed by zeros, which fill the text up to 32 digits.
  const Case cases[] = {
      {"revision 0x1A", [](EepromManufacturing& m) { m.tableRevision = 0x1A; },
       &ManufacturingInfoRecord::tableRevision, "0x1a", nullptr},
      {"revision 0", [](EepromManufacturing& m) { m.tableRevision = 0; },
       &ManufacturingInfoRecord::tableRevision, "0x0", nullptr},
      {"part number with a zero byte", [](EepromManufacturing& m) { m.partNumber[3] = 0; },
       &ManufacturingInfoRecord::partNumber, "SC123", nullptr},
      {"part number starting with zero", [](EepromManufacturing& m) { m.partNumber[0] = 0; },
       &ManufacturingInfoRecord::partNumber, "SC", nullptr},
      {"actuator 0x00", [](EepromManufacturing& m) { m.actuatorId = 0x00; },
       &ManufacturingInfoRecord::actuatorId, "Unknown", " unknown actuator_id"},
      {"lens 0x00", [](EepromManufacturing& m) { m.lensId = 0x00; },
       &ManufacturingInfoRecord::lensId, "XuYe", nullptr},
      {"lens 0x20", [](EepromManufacturing& m) { m.lensId = 0x20; },
       &ManufacturingInfoRecord::lensId, "Sunnys", nullptr},
      {"lens 0x60", [](EepromManufacturing& m) { m.lensId = 0x60; },
       &ManufacturingInfoRecord::lensId, "SEMCO", nullptr},
      {"lens 0x80", [](EepromManufacturing& m) { m.lensId = 0x80; },
       &ManufacturingInfoRecord::lensId, "ZET", nullptr},
      {"lens 0x82", [](EepromManufacturing& m) { m.lensId = 0x82; },
       &ManufacturingInfoRecord::lensId, "AAC", nullptr},
      {"lens 0xA0", [](EepromManufacturing& m) { m.lensId = 0xA0; },
       &ManufacturingInfoRecord::lensId, "Genius", nullptr},
      {"lens 0xE0", [](EepromManufacturing& m) { m.lensId = 0xE0; },
       &ManufacturingInfoRecord::lensId, "Kolen", nullptr},
      {"lens 0xC0", [](EepromManufacturing& m) { m.lensId = 0xC0; },
       &ManufacturingInfoRecord::lensId, "AAC", nullptr},
      {"lens 0xE2", [](EepromManufacturing& m) { m.lensId = 0xE2; },
       &ManufacturingInfoRecord::lensId, "OF1630A", nullptr},
      {"lens 0x01", [](EepromManufacturing& m) { m.lensId = 0x01; },
       &ManufacturingInfoRecord::lensId, "Unknown", " unknown lens_id"},
      {"integrator QT", [](EepromManufacturing& m) { m.integrator = {'Q', 'T'}; },
       &ManufacturingInfoRecord::integrator, "Qtech", nullptr},
      {"integrator SU", [](EepromManufacturing& m) { m.integrator = {'S', 'U'}; },
       &ManufacturingInfoRecord::integrator, "Sunny", nullptr},
      {"integrator of", [](EepromManufacturing& m) { m.integrator = {'o', 'f'}; },
       &ManufacturingInfoRecord::integrator, "Unknown", " unknown manufacturer_id"},
      {"integrator OX", [](EepromManufacturing& m) { m.integrator = {'O', 'X'}; },
       &ManufacturingInfoRecord::integrator, "Unknown", " unknown manufacturer_id"},
      {"line 255", [](EepromManufacturing& m) { m.line = 255; },
       &ManufacturingInfoRecord::manufactureLine, "255", nullptr},
      {"date 24/12/31",
       [](EepromManufacturing& m) {
         // The stored year counts from 2000, so 24 becomes 2024.
         m.year = 24;
         m.month = 12;
         m.day = 31;
       },
       &ManufacturingInfoRecord::manufactureDate, "2024/12/31", nullptr},
      {"serial", [](EepromManufacturing& m) { m.serialNumber = {0xFF, 0x10, 0x0A}; },
       &ManufacturingInfoRecord::serialNumber, "ff100a00000000000000000000000000", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new default block for each case keeps the change of one case out of the next.
    EepromManufacturing block;
    c.change(block);
    // The capture runs for the whole test, so without this the warnings of earlier cases would be
    // counted again.
    logs_.Clear();
    const ManufacturingInfoRecord record = Decode(EepromImage().manufacturing(block).withCrc());
    // Holds for unknown codes too: they cost a warning and the text "Unknown", but the block still
    // counts as good.
    EXPECT_EQ(Statuses().mnfStatus, CalibrationStatus::kOk);
    EXPECT_STREQ(record.*c.member, c.expected);
    // The total comes first, so a second warning with other text would also fail the case. Logged
    // then checks the wording of the expected one.
    EXPECT_EQ(LoggedAt(ANDROID_LOG_WARN), c.warning != nullptr ? 1u : 0u) << logs_.Dump();
    if (c.warning != nullptr) {
      EXPECT_EQ(Logged(ANDROID_LOG_WARN, kStep, c.warning), 1u) << logs_.Dump();
    }
  }
}

TEST_F(EepromManufacturingTest, CorruptedBlockLeavesTheRecordAsTheHostPassedIt) {
  const EepromImage valid = EepromImage().withCrc();
  // One changed bit at any of these offsets, from the first byte of the image up to 0x26, has to
  // fail the check.
  for (size_t offset : {0x00, 0x0C, 0x24, 0x25, 0x26}) {
    SCOPED_TRACE(offset);
    EepromImage image = valid;
    // Done after withCrc, so the stored CRC no longer fits. XOR changes the byte whatever it held,
    // which writing a fixed value would not ensure.
    image.setByte(offset, image.byte(offset) ^ 0x10);
    logs_.Clear();
    const ManufacturingInfoRecord record = Decode(image);
    const ManufacturingInfoRecord untouched = HostRecord();
    // Compares every byte, also those behind the string terminators, so a formatter that wrote
    // first and checked the CRC later would be caught.
    EXPECT_EQ(std::memcmp(&record, &untouched, sizeof(record)), 0);
    EXPECT_EQ(Statuses().mnfStatus, CalibrationStatus::kCrcFailure);
    EXPECT_EQ(Logged(ANDROID_LOG_ERROR, kStep, " Invalid CRC"), 1u) << logs_.Dump();
  }
}

}  // namespace

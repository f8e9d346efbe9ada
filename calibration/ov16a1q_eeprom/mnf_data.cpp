/*
 * Turns the manufacturing block of an EEPROM image into short printable texts in the host's
 * record. FormatMnfData lets AcceptImage vet the arguments, compares the block's checksum, and
 * only then dumps the image on request and calls RenderMembers. The outcome goes into the
 * library-wide mnfStatus, which each call overwrites and the host reads through the table's status
 * function. A text that cannot be rendered is logged and left empty, without changing that status.
 */
#include <cstdarg>
#include <cstdio>

#include "calibration/common/big_endian.h"
#include "calibration/common/calibration_log.h"
#include "calibration/common/calibration_state.h"
#include "calibration/common/crc16.h"
#include "calibration/common/image_check.h"
#include "calibration/common/raw_dump.h"
#include "calibration/ov16a1q_eeprom/eeprom_formatters.h"
#include "calibration/ov16a1q_eeprom/eeprom_layout.h"

namespace vek::calibration::ov16a1q {
namespace {

constexpr const char* kStep = "vey_gt24p64e_ov16a_format_mnf_data";
constexpr FormatterChecks kChecks = {kStep, kEepromSize, true};
constexpr RawDumpTarget kDump = {"vey_gt24p64e_ov16a_eeprom_dump_bin",
                                 "vey_gt24p64e_ov16a_cali_dump.bin", true, true};

// This id is rendered as "N/A" without a warning. Every other id becomes "Unknown" with one, since
// no actuator names are listed here.
constexpr uint8_t kNoActuator = 0xFF;
constexpr const char* kUnknown = "Unknown";

// The lookup stops at the first match, so ids must be unique, while a name may repeat: 0x82 and
// 0xC0 both give "AAC".
struct LensMaker {
  uint8_t id;
  const char* name;
};

// Lens maker names as the module makers spell them.
constexpr LensMaker kLensMakers[] = {
    {0x00, "XuYe"},  {0x20, "Sunnys"}, {0x40, "Largan"}, {0x60, "SEMCO"}, {0x80, "ZET"},
    {0x82, "AAC"},   {0xA0, "Genius"}, {0xC0, "AAC"},    {0xE0, "Kolen"}, {0xE2, "OF1630A"},
};

// The two characters are matched in stored order: bytes 0x51 0x54 ('Q', 'T') give "Qtech", the
// reverse pair gives no match.
struct Integrator {
  char first;
  char second;
  const char* name;
};

constexpr Integrator kIntegrators[] = {
    {'O', 'F', "OFilm"},
    {'Q', 'T', "Qtech"},
    {'S', 'U', "Sunny"},
};

// Null for an unlisted id.
const char* LensMakerName(uint8_t id) {
  for (const LensMaker& maker : kLensMakers) {
    if (maker.id == id) return maker.name;
  }
  return nullptr;
}

const char* IntegratorName(uint8_t first, uint8_t second) {
  for (const Integrator& integrator : kIntegrators) {
    // Plain char may be signed, so the listed characters are compared as raw bytes; otherwise one
    // above 0x7F could not equal its stored byte.
    if (static_cast<uint8_t>(integrator.first) == first &&
        static_cast<uint8_t>(integrator.second) == second) {
      return integrator.name;
    }
  }
  return nullptr;
}

// Prints into one 40-byte member. When the print fails or would not fit,
// the member is left empty and false is returned for the caller to log.
__attribute__((format(printf, 2, 3))) bool Render(char (&member)[kManufacturingTextSize],
                                                  const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(member, sizeof(member), format, arguments);
  va_end(arguments);
  // vsnprintf returns the length the whole text needs, without the terminator. In a 40-byte member
  // 39 characters fit, while a result of 40 means the text was cut.
  if (length < 0 || static_cast<size_t>(length) >= sizeof(member)) {
    member[0] = '\0';
    return false;
  }
  return true;
}

// Needs a non-null image that has passed the size and checksum tests, as no offset is checked
// here. The members are independent, so one failed print does not stop the others.
void RenderMembers(const uint8_t* image, ManufacturingInfoRecord& record) {
  if (!Render(record.tableRevision, "0x%x", image[kMnfTableRevision])) {
    VEY_CAL_ERROR(kStep, "failed to fill table revision string");
  }

  const uint8_t* part = image + kMnfPartNumber;
  // The text is "SC" plus eight raw bytes, ten characters in all. A zero byte among them is copied
  // as it is and counted, so Render succeeds but the text ends there for a reader of C strings.
  if (!Render(record.partNumber, "SC%c%c%c%c%c%c%c%c", part[0], part[1], part[2], part[3],
              part[4], part[5], part[6], part[7])) {
    VEY_CAL_ERROR(kStep, "failed to fill part number string");
  }

  const bool hasActuator = image[kMnfActuatorId] != kNoActuator;
  if (!Render(record.actuatorId, "%s", hasActuator ? kUnknown : "N/A")) {
    VEY_CAL_ERROR(kStep, "failed to fill actuator id string");
  }
  if (hasActuator) {
    VEY_CAL_WARN(kStep, "unknown actuator_id");
  }

  const char* lens = LensMakerName(image[kMnfLensId]);
  if (!Render(record.lensId, "%s", lens != nullptr ? lens : kUnknown)) {
    VEY_CAL_ERROR(kStep, "failed to fill lens id string");
  }
  // An unlisted id is still a successful format: the member reads "Unknown" and only this warning
  // tells of it.
  if (lens == nullptr) {
    VEY_CAL_WARN(kStep, "unknown lens_id");
  }

  const char* integrator = IntegratorName(image[kMnfIntegrator], image[kMnfIntegrator + 1]);
  if (!Render(record.integrator, "%s", integrator != nullptr ? integrator : kUnknown)) {
    VEY_CAL_ERROR(kStep, "failed to fill integrator string");
  }
  if (integrator == nullptr) {
    VEY_CAL_WARN(kStep, "unknown manufacturer_id");
  }

  if (!Render(record.factoryId, "%c%c", image[kMnfFactoryId], image[kMnfFactoryId + 1])) {
    VEY_CAL_ERROR(kStep, "failed to fill factory id string");
  }

  if (!Render(record.manufactureLine, "%u", static_cast<unsigned>(image[kMnfLine]))) {
    VEY_CAL_ERROR(kStep, "failed to fill manufature line string");
  }

  // Numbers are printed without zero padding: bytes 23, 4 and 7 give "2023/4/7".
  if (!Render(record.manufactureDate, "20%u/%u/%u", static_cast<unsigned>(image[kMnfYear]),
              static_cast<unsigned>(image[kMnfMonth]), static_cast<unsigned>(image[kMnfDay]))) {
    VEY_CAL_ERROR(kStep, "failed to fill manufature date");
  }

  const uint8_t* serial = image + kMnfSerialNumber;
  // Two digits a byte keep leading zeros, so the text has 32 characters for any content and fits
  // with its terminator.
  if (!Render(record.serialNumber,
              "%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x", serial[0],
              serial[1], serial[2], serial[3], serial[4], serial[5], serial[6], serial[7],
              serial[8], serial[9], serial[10], serial[11], serial[12], serial[13], serial[14],
              serial[15])) {
    VEY_CAL_ERROR(kStep, "failed to fill serial number");
  }
}

}  // namespace

void FormatMnfData(const uint8_t* image, uint32_t size, ManufacturingInfoRecord* record) {
  CalibrationState& state = LibraryState();
  CalibrationStatus& status = state.statuses.mnfStatus;
  if (!AcceptImage(kChecks, image, size, record, status)) {
    return;
  }
  // The checksum is stored high byte first, so bytes 0x12 0x34 are compared as 0x1234. On a
  // mismatch the record is left as the host passed it.
  if (!check_crc16(image + kMnfStart, kMnfLength, be16At(image, kMnfCrc))) {
    VEY_CAL_ERROR(kStep, "Invalid CRC");
    status = CalibrationStatus::kCrcFailure;
    return;
  }
  status = CalibrationStatus::kOk;
  // Only an image whose manufacturing block is intact is dumped.
  if (state.debugDumpEnabled) {
    // The dump covers the whole EEPROM image, although only the manufacturing block has been
    // checked at this point.
    WriteRawDump(kDump, image, kEepromSize);
  }
  RenderMembers(image, *record);
}

}  // namespace vek::calibration::ov16a1q

/*
 * Loads a calibration library, has it decode one raw image through the function table it fills,
 * and converts the resulting records to JSON. Table entries may be null, in which case their
 * section is missing from the report, so readers must test for the keys. The statuses are fetched
 * after the formatters have run, as that call is not handed the image.
 */
#include "calibration_report.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "sensorinterface/calibration_records.h"
#include "sensorinterface/calibration_status_text.h"
#include "host/calibration_library.h"

namespace vek::calibration_host {
namespace {

// Texts are NUL-terminated within their 40 bytes unless a library broke
// that promise; never read past the member.
std::string Text(const char (&member)[kManufacturingTextSize]) {
  // A text that fills all 40 bytes gives 40 characters instead of running on into the next member.
  return std::string(member, strnlen(member, kManufacturingTextSize));
}

// Floats that are not numbers (a zero golden value) are reported as text.
nlohmann::json Number(float value) {
  // JSON has no notation for these values and the library would print null for each; text keeps
  // them apart. A ratio of 0 / 0 reads "nan" and 1 / 0 reads "inf", so readers must accept a
  // number or a string.
  if (std::isfinite(value)) return value;
  return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
}

nlohmann::json WhiteBalance(const WbCalibrationRecord& record) {
  return {{"isValid", record.isValid},
          {"kindCode", record.kindCode},
          {"rOverG", Number(record.rOverG)},
          {"bOverG", Number(record.bOverG)},
          {"grOverGb", Number(record.grOverGb)}};
}

// Shows only the two end points of each table, so differences between them do not appear. The last
// index comes from the constant, not from the record's meshPointCount, so a wrong count cannot
// move the read.
nlohmann::json LensShading(const LscCalibrationRecord& record) {
  nlohmann::json tables = nlohmann::json::array();
  for (const auto& table : record.lscTable) {
    tables.push_back(
        {{"first", Number(table[0])}, {"last", Number(table[kLscMeshPointCount - 1])}});
  }
  return {{"isValid", record.isValid},
          {"kindCode", record.kindCode},
          {"meshPointCount", record.meshPointCount},
          {"tables", tables}};
}

nlohmann::json Manufacturing(const ManufacturingInfoRecord& record) {
  return {{"integrator", Text(record.integrator)},
          {"serialNumber", Text(record.serialNumber)},
          {"tableRevision", Text(record.tableRevision)},
          {"partNumber", Text(record.partNumber)},
          {"actuatorId", Text(record.actuatorId)},
          {"lensId", Text(record.lensId)},
          {"factoryId", Text(record.factoryId)},
          {"manufactureLine", Text(record.manufactureLine)},
          {"manufactureDate", Text(record.manufactureDate)}};
}

nlohmann::json Statuses(const CalibrationStatusRecord& record) {
  return {{"mnfStatus", CalibrationStatusText(record.mnfStatus)},
          {"wbStatus", CalibrationStatusText(record.wbStatus)},
          {"afStatus", CalibrationStatusText(record.afStatus)},
          {"lsStatus", CalibrationStatusText(record.lsStatus)},
          {"pdafStatus", CalibrationStatusText(record.pdafStatus)},
          {"dualStatus", CalibrationStatusText(record.dualStatus)},
          {"oisStatus", CalibrationStatusText(record.oisStatus)},
          {"stereoCalStatus", CalibrationStatusText(record.stereoCalStatus)}};
}

}  // namespace

nlohmann::json DecodeImage(const std::string& libraryPath, const std::vector<uint8_t>& image) {
  // "ok" starts out false, so the early return below needs to add only the error.
  nlohmann::json report{{"library", libraryPath}, {"imageSize", image.size()}, {"ok", false}};
  std::string error;
  // The table's functions live in the loaded library, so this pointer must be held until the last
  // call through it.
  const std::unique_ptr<vek::host::CalibrationLibrary> library =
      vek::host::CalibrationLibrary::Open(libraryPath, &error);
  if (library == nullptr) {
    report["error"] = error;
    return report;
  }
  // Zeroed first, so entries the library does not fill stay null and are skipped.
  CalibrationApiTable table{};
  library->FillTable(&table);

  const auto size = static_cast<uint32_t>(image.size());
  if (table.format_wbdata != nullptr) {
    // Zeroed as well, so fields the formatter leaves alone are reported as 0, not as stray memory.
    WbCalibrationRecord record{};
    table.format_wbdata(image.data(), size, &record);
    report["whiteBalance"] = WhiteBalance(record);
  }
  if (table.format_lsc != nullptr) {
    auto record = std::make_unique<LscCalibrationRecord>();
    table.format_lsc(image.data(), size, record.get());
    report["lensShading"] = LensShading(*record);
  }
  if (table.format_mnf_data != nullptr) {
    ManufacturingInfoRecord record{};
    table.format_mnf_data(image.data(), size, &record);
    report["manufacturing"] = Manufacturing(record);
  }
  if (table.get_cal_status != nullptr) {
    CalibrationStatusRecord record{};
    table.get_cal_status(&record);
    report["statuses"] = Statuses(record);
  }
  // Means that the library was loaded and its formatters ran; whether the data was good is told by
  // isValid and the statuses.
  report["ok"] = true;
  return report;
}

}  // namespace vek::calibration_host

/*
 * Builds a synthetic EEPROM or OTP calibration image from JSON values. MakeImage hands the values
 * to Eeprom or Otp, which start from defaults, replace what the JSON names and fill the image
 * block by block. It then sets the checksum convention, damages one block if asked and takes the
 * bytes. Bad values travel as exceptions from the readers up to MakeImage, which turns them into a
 * message and false.
 */
#include "image_values.h"

#include <stdexcept>

#include "calibration/images/calibration_images.h"

namespace vek::calibration_host {
namespace {

using vek::calibration_images::CrcConvention;
using vek::calibration_images::EepromImage;
using vek::calibration_images::EepromBlock;
using vek::calibration_images::EepromManufacturing;
using vek::calibration_images::EepromWhiteBalance;
using vek::calibration_images::OtpBlock;
using vek::calibration_images::OtpImage;
using vek::calibration_images::OtpPage;
// The names --corrupt takes for the builders' blocks.
struct EepromBlockName {
  const char* name;
  EepromBlock block;
};
// FindBlock and CorruptibleBlocks both use this table, so a new entry is accepted and listed at
// once.
constexpr EepromBlockName kEepromBlocks[] = {{"wb", EepromBlock::kWhiteBalance},
                                             {"mnf", EepromBlock::kManufacturing},
                                             {"lsc", EepromBlock::kLensShading}};
// The same two members with the OTP enum, which lets the FindBlock template serve both tables.
struct OtpBlockName {
  const char* name;
  OtpBlock block;
};
constexpr OtpBlockName kOtpBlocks[] = {{"page0", OtpBlock::kPage0}, {"page1", OtpBlock::kPage1}};

// Compares whole names, case included. An unknown name throws, so the result is never null and
// callers can use it directly.
template <typename Name, size_t N>
const Name* FindBlock(const Name (&names)[N], const std::string& name) {
  for (const Name& entry : names) {
    if (name == entry.name) return &entry;
  }
  throw std::invalid_argument("no block \"" + name + "\" in this image");
}

// A value of the object, range-checked; the key's default when left out.
template <typename T>
void Read(const nlohmann::json& object, const char* key, T* value, uint32_t maximum) {
  if (!object.contains(key)) return;
  const nlohmann::json& member = object.at(key);
  // Only JSON integers pass, so 3.0 is refused as well as "3". The maximum must fit T, because the
  // cast that follows does not check: with 0xFF for a byte, 255 is stored and 256 throws.
  if (!member.is_number_integer() || member.get<int64_t>() < 0 || member.get<int64_t>() > maximum) {
    throw std::invalid_argument(std::string("\"") + key + "\" must be a whole number from 0 to " +
                                std::to_string(maximum));
  }
  *value = static_cast<T>(member.get<uint32_t>());
}

// N comes from the target array and is compared with the string's size in bytes, so a character
// outside ASCII counts more than once. With exactLength the text must fill the array.
template <size_t N>
void ReadText(const nlohmann::json& object, const char* key, std::array<uint8_t, N>* value,
              bool exactLength) {
  if (!object.contains(key)) return;
  const nlohmann::json& member = object.at(key);
  if (!member.is_string() || member.get<std::string>().size() > N ||
      (exactLength && member.get<std::string>().size() != N)) {
    throw std::invalid_argument(std::string("\"") + key + "\" must be text of " +
                                (exactLength ? "" : "up to ") + std::to_string(N) + " characters");
  }
  const std::string text = member.get<std::string>();
  // Clears the default first, so that none of it remains behind a shorter text: "AB" in an 8-byte
  // field becomes two letters and six zeros.
  value->fill(0);
  std::copy(text.begin(), text.end(), value->begin());
}

// The table number is added so that the tables differ from one another. Values run from 1024 at
// table 0, point 0 to 1024 + 880 + 3 = 1907 at table 3, point 220, well within 16 bits.
uint16_t ExampleShading(size_t table, size_t point) {
  // Brighter towards the corners, as a real lens falls off.
  return static_cast<uint16_t>(1024 + 4 * point + table);
}

EepromImage Eeprom(const nlohmann::json& values) {
  EepromImage image;
  EepromWhiteBalance wb;
  // A missing section is read as an empty object, so each of its fields keeps the default of the
  // struct.
  const nlohmann::json wbValues = values.value("whiteBalance", nlohmann::json::object());
  Read(wbValues, "rgLowerTolerance", &wb.rgLowerTolerance, 0xFF);
  Read(wbValues, "rgUpperTolerance", &wb.rgUpperTolerance, 0xFF);
  Read(wbValues, "bgLowerTolerance", &wb.bgLowerTolerance, 0xFF);
  Read(wbValues, "bgUpperTolerance", &wb.bgUpperTolerance, 0xFF);
  Read(wbValues, "goldenRg", &wb.goldenRg, 0xFFFF);
  Read(wbValues, "goldenBg", &wb.goldenBg, 0xFFFF);
  Read(wbValues, "goldenGrGb", &wb.goldenGrGb, 0xFFFF);
  Read(wbValues, "unitRg", &wb.unitRg, 0xFFFF);
  Read(wbValues, "unitBg", &wb.unitBg, 0xFFFF);
  Read(wbValues, "unitGrGb", &wb.unitGrGb, 0xFFFF);
  image.whiteBalance(wb);

  EepromManufacturing mnf;
  const nlohmann::json mnfValues = values.value("manufacturing", nlohmann::json::object());
  Read(mnfValues, "tableRevision", &mnf.tableRevision, 0xFF);
  ReadText(mnfValues, "partNumber", &mnf.partNumber, true);
  Read(mnfValues, "actuatorId", &mnf.actuatorId, 0xFF);
  Read(mnfValues, "lensId", &mnf.lensId, 0xFF);
  ReadText(mnfValues, "integrator", &mnf.integrator, true);
  ReadText(mnfValues, "factoryId", &mnf.factoryId, true);
  Read(mnfValues, "line", &mnf.line, 0xFF);
  Read(mnfValues, "year", &mnf.year, 0xFF);
  Read(mnfValues, "month", &mnf.month, 0xFF);
  Read(mnfValues, "day", &mnf.day, 0xFF);
  // The only text here that may be shorter than its field; ReadText pads it with zeros.
  ReadText(mnfValues, "serialNumber", &mnf.serialNumber, false);
  image.manufacturing(mnf);

  if (values.contains("lensShading")) {
    const nlohmann::json& tables = values.at("lensShading");
    // The count must match exactly, because the loop below indexes the tables by the constant.
    if (!tables.is_array() || tables.size() != EepromImage::kLensShadingTables) {
      throw std::invalid_argument("\"lensShading\" must hold 4 tables");
    }
    for (size_t table = 0; table < EepromImage::kLensShadingTables; ++table) {
      const nlohmann::json& points = tables[table];
      if (!points.is_array() || points.size() != EepromImage::kLensShadingPoints) {
        throw std::invalid_argument("each \"lensShading\" table must hold 221 values");
      }
      for (size_t point = 0; point < points.size(); ++point) {
        uint16_t value = 0;
        // Read expects a key, so the point is wrapped in an object of one member to reuse the
        // range check. Its error message therefore speaks of "value", not of the table and point.
        Read(nlohmann::json{{"value", points[point]}}, "value", &value, 0xFFFF);
        image.lensShading(table, point, value);
      }
    }
  } else {
    for (size_t table = 0; table < EepromImage::kLensShadingTables; ++table) {
      for (size_t point = 0; point < EepromImage::kLensShadingPoints; ++point) {
        image.lensShading(table, point, ExampleShading(table, point));
      }
    }
  }
  return image;
}

OtpImage Otp(const nlohmann::json& values) {
  OtpImage image;
  uint8_t flags = 0x40;  // page 0 in use
  Read(values, "flags", &flags, 0xFF);
  // The flags are not derived from "pages": whoever supplies a second page must also set "flags"
  // if the image should announce it.
  image.flags(flags);
  nlohmann::json examplePage = nlohmann::json::object();
  // Both unit ratios are 1.125 times their golden ones: 0x990 / 0x880 is 2448 / 2176, and 0x900 /
  // 0x800 is 2304 / 2048.
  examplePage["goldenRg"] = 0x880;
  examplePage["goldenBg"] = 0x800;
  examplePage["unitRg"] = 0x990;
  examplePage["unitBg"] = 0x900;
  // The example page stands in only when "pages" is missing; an empty array writes no page at all.
  const nlohmann::json pages = values.value("pages", nlohmann::json::array({examplePage}));
  if (!pages.is_array() || pages.size() > OtpImage::kPageCount) {
    throw std::invalid_argument("\"pages\" must hold at most 2 pages");
  }
  for (size_t index = 0; index < pages.size(); ++index) {
    // In a page that is given, omitted ratios are 0 and do not come from the example page.
    OtpPage page{0, 0, 0, 0};
    Read(pages[index], "goldenRg", &page.goldenRg, OtpImage::kRatioMax);
    Read(pages[index], "goldenBg", &page.goldenBg, OtpImage::kRatioMax);
    Read(pages[index], "unitRg", &page.unitRg, OtpImage::kRatioMax);
    Read(pages[index], "unitBg", &page.unitBg, OtpImage::kRatioMax);
    image.page(index, page);
  }
  return image;
}

}  // namespace

// The names come in table order, and each is one that MakeImage accepts as corruptBlock for the
// same kind.
std::vector<std::string> CorruptibleBlocks(ImageKind kind) {
  std::vector<std::string> blocks;
  if (kind == ImageKind::kEeprom) {
    for (const EepromBlockName& entry : kEepromBlocks) blocks.push_back(entry.name);
  } else {
    for (const OtpBlockName& entry : kOtpBlocks) blocks.push_back(entry.name);
  }
  return blocks;
}

bool MakeImage(ImageKind kind, const nlohmann::json& values, bool reflectedCrc,
               const std::string& corruptBlock, std::vector<uint8_t>* image, std::string* error) {
  const CrcConvention convention =
      reflectedCrc ? CrcConvention::kReflected : CrcConvention::kStraight;
  // nlohmann and the readers above report bad values by exception; they end
  // here as a message.
  try {
    if (!values.is_object()) throw std::invalid_argument("the values must be a JSON object");
    if (kind == ImageKind::kEeprom) {
      EepromImage built = Eeprom(values);
      built.withCrc(convention);
      // The bytes are taken after this step so that they include the damage. An unknown name
      // throws before the assignment, leaving the caller's image as it was.
      if (!corruptBlock.empty()) built.corrupt(FindBlock(kEepromBlocks, corruptBlock)->block);
      *image = built.bytes();
    } else {
      OtpImage built = Otp(values);
      built.withCrc(convention);
      if (!corruptBlock.empty()) built.corrupt(FindBlock(kOtpBlocks, corruptBlock)->block);
      *image = built.bytes();
    }
  } catch (const std::exception& exception) {
    *error = exception.what();
    return false;
  }
  return true;
}

std::vector<uint8_t> ExampleImage(ImageKind kind) {
  std::vector<uint8_t> image;
  std::string error;
  // An empty object selects the defaults throughout, with the straight checksum and no damaged
  // block. The error is not passed on; a failure would show as an empty vector.
  MakeImage(kind, nlohmann::json::object(), false, "", &image, &error);
  return image;
}

}  // namespace vek::calibration_host

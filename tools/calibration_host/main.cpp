// vek_calibration_host: plays the sensor-driver host for the calibration
// libraries. It hands a raw module memory image to every formatter the
// library supplies and prints the decoded records and statuses as JSON.
//
//   vek_calibration_host --library PATH (--image FILE | --example eeprom|otp)
//                        [--save-image FILE]
//
// --example builds a valid image with checksums; --save-image writes the
// image that was decoded, so an example can be changed and fed back.
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include <CLI/CLI.hpp>

#include "calibration/testing/calibration_images.h"
#include "calibration_report.h"

namespace {

using vek::calibration::testing::EepromImage;
using vek::calibration::testing::OtpImage;

std::vector<uint8_t> ExampleImage(const std::string& kind) {
  if (kind == "eeprom") {
    EepromImage image;
    for (size_t table = 0; table < EepromImage::kLensShadingTables; ++table) {
      for (size_t point = 0; point < EepromImage::kLensShadingPoints; ++point) {
        // Brighter towards the corners, as a real lens falls off.
        image.lensShading(table, point, static_cast<uint16_t>(1024 + 4 * point + table));
      }
    }
    return image.withCrc().bytes();
  }
  return OtpImage().flags(0x40).page(0, {0x880, 0x800, 0x990, 0x900}).withCrc().bytes();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Decodes a camera module's calibration image through a calibration library."};
  std::string libraryPath;
  std::string imagePath;
  std::string example;
  std::string savePath;
  app.add_option("--library", libraryPath, "calibration library to load")->required();
  auto* imageOption = app.add_option("--image", imagePath, "raw memory image file")
                          ->check(CLI::ExistingFile);
  app.add_option("--example", example, "decode a built-in valid image instead")
      ->check(CLI::IsMember({"eeprom", "otp"}))
      ->excludes(imageOption);
  app.add_option("--save-image", savePath, "write the decoded image to this file");
  CLI11_PARSE(app, argc, argv);

  std::vector<uint8_t> image;
  if (!example.empty()) {
    image = ExampleImage(example);
  } else if (!imagePath.empty()) {
    std::ifstream file(imagePath, std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  } else {
    std::cerr << "one of --image or --example is required\n";
    return 2;
  }
  if (!savePath.empty()) {
    std::ofstream(savePath, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
  }
  const nlohmann::json report = calibrationhost::DecodeImage(libraryPath, image);
  std::cout << report.dump(2) << std::endl;
  return report.value("ok", false) ? 0 : 1;
}

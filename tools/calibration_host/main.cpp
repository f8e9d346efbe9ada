// vek_calibration_host: plays the sensor-driver host for the calibration
// libraries.
//
//   vek_calibration_host decode --library PATH (--image FILE | --example eeprom|otp)
//   vek_calibration_host make eeprom|otp [--values FILE] [--corrupt BLOCK] --output FILE
//
// decode hands a raw module memory image to every formatter the library
// supplies and reports the decoded records and statuses; it exits 0 when
// every block the library decoded is OK, 2 when one is not (a production
// line can script on it), 1 on bad input or a library it cannot use.
// make writes a valid image from values (CRCs computed), and can corrupt one
// block of it, for fixtures and for checking images read off modules.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <vector>

#include "calibration_report.h"
#include "host/log_routing.h"
#include "image_values.h"
#include "json_file.h"
#include "output_options.h"

namespace {

constexpr char kProgram[] = "vek_calibration_host";
constexpr int kExitBadInput = 1;
constexpr int kExitBlockFailed = 2;

using CommonOptions = vek::tools::OutputOptions;

void AddCommonOptions(CLI::App& command, CommonOptions& common) {
  vek::tools::AddOutputOptions(command, common, kProgram, "library's");
}

// One comparison tells the kinds apart: "eeprom" gives kEeprom and whatever else gives kOtp. The
// IsMember checks on "kind" and --example keep other words from arriving here and passing as OTP,
// so a third kind needs a change in both places.
vek::calibration_host::ImageKind Kind(const std::string& name) {
  return name == "eeprom" ? vek::calibration_host::ImageKind::kEeprom
                          : vek::calibration_host::ImageKind::kOtp;
}

// Prints to stderr, so stdout carries nothing but the report, and hands back the exit code, which
// lets main write "return Fail(...)" as one statement.
int Fail(const std::string& reason) {
  std::cerr << kProgram << ": " << reason << "\n";
  return kExitBadInput;
}

// Replaces an existing file. A failed open leaves the stream in a failed state in which write does
// nothing, so the one test at the end covers the open as well.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// Expects a report with imageSize, library and statuses present, because operator[] on a const
// json object cannot add a missing key. The sections further down are optional and are asked for
// with contains first.
void PrintDecodeSummary(const nlohmann::json& report, const std::string& logFile) {
  std::cout << "Decoded " << report["imageSize"] << " bytes through "
            << report["library"].get<std::string>() << "\n";
  for (const auto& [name, status] : report["statuses"].items()) {
    // Blocks that are NOT_AVAILABLE are left out here, and main does not count them as failures
    // either.
    if (status != "NOT_AVAILABLE") {
      // get<std::string>() drops the quotes a streamed JSON string would have. Two spaces plus
      // setw(16) start the status in the same column as the text after the fixed labels below:
      // "white balance" is 13 characters plus 3 spaces.
      std::cout << "  " << std::left << std::setw(16) << name << status.get<std::string>() << "\n";
    }
  }
  if (report.contains("whiteBalance")) {
    const nlohmann::json& wb = report["whiteBalance"];
    std::cout << "  white balance   r/g " << wb["rOverG"] << ", b/g " << wb["bOverG"] << ", gr/gb "
              << wb["grOverGb"] << ", valid " << wb["isValid"] << "\n";
  }
  if (report.contains("lensShading")) {
    std::cout << "  lens shading    " << report["lensShading"]["meshPointCount"]
              << " points per table, valid " << report["lensShading"]["isValid"] << "\n";
  }
  if (report.contains("manufacturing")) {
    const nlohmann::json& mnf = report["manufacturing"];
    std::cout << "  manufacturing   part " << mnf["partNumber"].get<std::string>()
              << ", integrator " << mnf["integrator"].get<std::string>() << ", made "
              << mnf["manufactureDate"].get<std::string>() << "\n";
  }
  std::cout << "  library log     " << logFile << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Decodes and makes camera module calibration images."};
  // Exactly one subcommand gets through the parse, so once the make branch has returned, the rest
  // of main can take decode for granted.
  app.require_subcommand(1);
  CommonOptions common;

  std::string libraryPath;
  std::string imagePath;
  std::string example;
  std::string savePath;
  CLI::App* decode =
      app.add_subcommand("decode",
                         "Decodes a raw EEPROM or OTP image through a calibration library; exits 2 "
                         "when a block the library decoded is not OK.");
  decode->add_option("--library", libraryPath, "calibration library to load")->required();
  // Kept in a variable so that --example can exclude it. CLI11 then refuses the two together;
  // giving neither passes the parse and is caught where the image is chosen.
  CLI::Option* imageOption =
      decode->add_option("--image", imagePath, "raw memory image file")->check(CLI::ExistingFile);
  decode->add_option("--example", example, "decode a built-in valid image instead")
      ->check(CLI::IsMember({"eeprom", "otp"}))
      ->excludes(imageOption);
  decode->add_option("--save-image", savePath, "write the decoded image to this file");
  AddCommonOptions(*decode, common);

  std::string kind;
  std::string valuesPath;
  std::string corruptBlock;
  std::string outputPath;
  bool reflectedCrc = false;
  CLI::App* make = app.add_subcommand(
      "make",
      "Writes a valid OV16A1Q EEPROM or GC02M1 OTP image from values (CRCs computed), "
      "or one with a corrupted block.");
  make->add_option("kind", kind, "eeprom or otp")
      ->required()
      ->check(CLI::IsMember({"eeprom", "otp"}));
  make->add_option("--values", valuesPath, "JSON file of values (default: the example's)")
      ->check(CLI::ExistingFile);
  // The name is not checked at parse time because the valid blocks depend on the kind; MakeImage
  // refuses one that does not belong to it.
  make->add_option("--corrupt", corruptBlock,
                   "flip one byte of this block after the CRCs: wb, mnf, lsc (eeprom); page0, "
                   "page1 (otp)");
  make->add_flag("--reflected-crc", reflectedCrc, "store the reflected form of each CRC");
  make->add_option("-o,--output", outputPath, "image file to write")->required();
  // make loads no library and so takes --json without the log options. Sharing common.json with
  // decode is harmless, as one subcommand runs per call.
  make->add_flag("--json", common.json, "print the report as JSON");

  CLI11_PARSE(app, argc, argv);

  if (make->parsed()) {
    // An empty object stands for no values given: members left out keep their defaults, so make
    // without --values writes the valid default image.
    nlohmann::json values = nlohmann::json::object();
    if (!valuesPath.empty()) {
      std::string error;
      if (!vek::tools::ReadJsonFile(valuesPath, &values, &error)) return Fail(error);
    }
    std::vector<uint8_t> image;
    std::string error;
    if (!vek::calibration_host::MakeImage(Kind(kind), values, reflectedCrc, corruptBlock, &image,
                                    &error)) {
      return Fail((valuesPath.empty() ? "" : valuesPath + ": ") + error);
    }
    if (!WriteFile(outputPath, image)) {
      return Fail("cannot write " + outputPath + ": " + std::strerror(errno));
    }
    const nlohmann::json report{{"kind", kind},
                                {"output", outputPath},
                                {"size", image.size()},
                                {"corruptedBlock", corruptBlock}};
    if (common.json) {
      std::cout << report.dump(2) << std::endl;
    } else {
      std::cout << "Wrote " << image.size() << "-byte " << kind << " image " << outputPath
                << (corruptBlock.empty() ? "" : " with block " + corruptBlock + " corrupted")
                << "\n";
    }
    return 0;
  }

  std::vector<uint8_t> image;
  if (!example.empty()) {
    image = vek::calibration_host::ExampleImage(Kind(example));
  } else if (!imagePath.empty()) {
    std::ifstream file(imagePath, std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  } else {
    return Fail("one of --image or --example is required");
  }
  // Saved before the decode, so the bytes are on disk even when the library cannot be used or a
  // block fails.
  if (!savePath.empty() && !WriteFile(savePath, image)) {
    return Fail("cannot write " + savePath + ": " + std::strerror(errno));
  }
  std::string error;
  // Started before DecodeImage is handed the library path, and held in a local so that it lasts
  // until main returns.
  std::unique_ptr<vek::host::LogRouting> routing =
      vek::host::LogRouting::Start(common.logFile, common.verbose, &error);
  if (routing == nullptr) return Fail(error);
  const nlohmann::json report = vek::calibration_host::DecodeImage(libraryPath, image);
  // A false or absent "ok" ends with exit 1 before a report is printed. Failed blocks are judged
  // from their statuses further down and give exit 2 instead.
  if (!report.value("ok", false)) return Fail(report.value("error", "the library failed"));
  if (common.json) {
    std::cout << report.dump(2) << std::endl;
  } else {
    PrintDecodeSummary(report, common.logFile);
  }
  // The report is already out at this point, so a script gets it in full along with exit 2.
  // Failures are gathered as name and status, parted by ", ", for a single stderr line; an empty
  // string means success.
  std::string failed;
  for (const auto& [name, status] : report["statuses"].items()) {
    if (status != "OK" && status != "NOT_AVAILABLE") {
      failed += (failed.empty() ? "" : ", ") + name + " " + status.get<std::string>();
    }
  }
  if (failed.empty()) return 0;
  std::cerr << kProgram << ": not OK: " << failed << "\n";
  return kExitBlockFailed;
}

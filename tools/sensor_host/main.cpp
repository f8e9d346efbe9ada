// vek_sensor_host: plays the sensor-driver host for a sensor exposure
// library. Loads the library by path, splits the given gain with
// CalculateExposure, turns the result into register writes with
// FillExposureSettings and prints both as JSON on stdout.
//
// Exit status: 0 when both calls succeed, 1 when the library cannot be
// used, 2 when a call reports failure.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>

#include "exposure_json.h"
#include "sensor_library.h"

namespace {

struct Options {
  std::string libraryPath;
  float realGain = 1.0f;
  uint32_t lineCount = 0;
  uint32_t frameLengthLines = 0;
  uint32_t frameLengthAddress = 0;
  uint32_t lineCountAddress = 0;
  uint32_t gainAddress = 0;
};

void AddOptions(CLI::App& app, Options& options) {
  app.add_option("--library", options.libraryPath, "path of the sensor library (.so)")
      ->required();
  app.add_option("--gain", options.realGain, "requested total gain, 1.0 = no gain")->required();
  app.add_option("--lines", options.lineCount, "exposure time in sensor lines")->required();
  app.add_option("--frame-length", options.frameLengthLines, "frame length in lines")->required();
  app.add_option("--frame-length-address", options.frameLengthAddress,
                 "address of the frame length register pair (high byte)")
      ->required();
  app.add_option("--line-count-address", options.lineCountAddress,
                 "address of the exposure line register pair (high byte)")
      ->required();
  app.add_option("--gain-address", options.gainAddress, "base address of the gain registers")
      ->required();
}

int Run(const Options& options) {
  std::string error;
  auto library = vek::sensorhost::SensorLibrary::Open(options.libraryPath, &error);
  if (library == nullptr) {
    std::cerr << "vek_sensor_host: " << error << "\n";
    return 1;
  }
  const SensorApiTable& table = library->table();

  const ExposureRequest exposureRequest{options.realGain, options.lineCount};
  ExposureInfo info{};
  const int32_t exposureResult = table.CalculateExposure(&info, &exposureRequest);

  // The host's lists are empty: only the library's own register writes.
  SensorRegisterConfig config{};
  config.frameLengthAddress = options.frameLengthAddress;
  config.lineCountAddress = options.lineCountAddress;
  config.gainAddress = options.gainAddress;
  ExposureSettingsRequest settingsRequest{};
  settingsRequest.registerConfig = &config;
  settingsRequest.gain = info.A_Reg_Gain;
  settingsRequest.lineCount = info.linecount;
  settingsRequest.frameLengthLines = options.frameLengthLines;
  FilledRegisterSettingList list{};
  const int32_t settingsResult = table.FillExposureSettings(
      reinterpret_cast<RegisterSettingList*>(&list), &settingsRequest);

  const nlohmann::ordered_json output = {
      {"calculateExposure", vek::sensorhost::ExposureInfoJson(exposureResult, info)},
      {"fillExposureSettings",
       vek::sensorhost::ExposureSettingsJson(settingsResult, settingsRequest, list)},
  };
  std::cout << output.dump(2) << "\n";
  return exposureResult == 1 && settingsResult == 1 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Plays the sensor-driver host for a sensor exposure library."};
  Options options;
  AddOptions(app, options);
  CLI11_PARSE(app, argc, argv);
  return Run(options);
}

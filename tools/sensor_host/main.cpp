// vek_sensor_host: plays the sensor-driver host for a sensor exposure
// library. Loads the library by path, splits a gain with CalculateExposure
// and turns the result into register writes with FillExposureSettings,
// framed by the host's optional pre and post register lists. With --sweep
// it does so for a range of gains and prints one row per gain.
//
// Prints a summary, or JSON with --json. Exit status: 0 when every call
// succeeds, 1 on bad input or a library it cannot use, 2 when a call
// reports failure.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "exposure_json.h"
#include "host/log_routing.h"
#include "output_options.h"
#include "register_lists.h"
#include "host/sensor_library.h"

namespace {

constexpr char kProgram[] = "vek_sensor_host";
constexpr int kExitBadInput = 1;
constexpr int kExitCallFailed = 2;
// Upper bound on the rows of one sweep; RunAll rejects a range that would need more before the
// first library call.
constexpr size_t kMaxSweepGains = 1000;

struct Options {
  std::string libraryPath;
  float realGain = 1.0f;
  // Stays empty unless --sweep is given, and that emptiness is how RunAll tells a single run from
  // a sweep.
  std::vector<float> sweep;  // from, to, step
  uint32_t lineCount = 0;
  uint32_t frameLengthLines = 0;
  uint32_t frameLengthAddress = 0;
  uint32_t lineCountAddress = 0;
  uint32_t gainAddress = 0;
  std::string prePath;
  std::string postPath;
  vek::tools::OutputOptions output;
};

void AddOptions(CLI::App& app, Options& options) {
  app.add_option("--library", options.libraryPath, "path of the sensor library (.so)")->required();
  CLI::Option* gain =
      app.add_option("--gain", options.realGain, "requested total gain, 1.0 = no gain");
  // The three values are mandatory once the option is used, so RunAll can index 0 to 2 without a
  // size check. Excluding --gain makes the two modes mutually exclusive; giving both is a parse
  // error.
  app.add_option("--sweep", options.sweep, "gains FROM TO STEP, one row each")
      ->expected(3)
      ->excludes(gain);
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
  app.add_option("--pre", options.prePath, "JSON register list written before the exposure")
      ->check(CLI::ExistingFile);
  app.add_option("--post", options.postPath, "JSON register list written after the exposure")
      ->check(CLI::ExistingFile);
  vek::tools::AddOutputOptions(app, options.output, kProgram, "library's");
}

// Everything one gain produced: both results, both filled records and the request sent to the
// second call. The request's registerConfig points at the config passed to Run, so that config
// must outlive the Exposure.
struct Exposure {
  int32_t exposureResult;
  ExposureInfo info;
  int32_t settingsResult;
  ExposureSettingsRequest request;
  FilledRegisterSettingList list;

  // The library reports success as 1, so the zero that Run starts from counts as failure.
  bool ok() const { return exposureResult == 1 && settingsResult == 1; }
};

// Chains the two library calls for one gain. The second request takes the analog gain code and
// line count that the first call returned, not the values the user asked for; the frame length
// comes straight from the options. A failed first call does not stop the second, so both results
// can be reported.
Exposure Run(const SensorApiTable& table, SensorRegisterConfig& config, float gain,
             const Options& options) {
  // Zeroed so that fields the library leaves unwritten after a failure read as 0, and the list
  // count as no entries.
  Exposure exposure{};
  const ExposureRequest exposureRequest{gain, options.lineCount};
  exposure.exposureResult = table.CalculateExposure(&exposure.info, &exposureRequest);
  exposure.request.registerConfig = &config;
  exposure.request.gain = exposure.info.A_Reg_Gain;
  exposure.request.lineCount = exposure.info.linecount;
  exposure.request.frameLengthLines = options.frameLengthLines;
  // The library fills the list through a RegisterSettingList pointer, while the storage is the
  // FilledRegisterSettingList type. Both must therefore place entries and count where the library
  // expects them.
  exposure.settingsResult = table.FillExposureSettings(
      reinterpret_cast<RegisterSettingList*>(&exposure.list), &exposure.request);
  return exposure;
}

nlohmann::ordered_json Json(const Exposure& exposure) {
  return {{"calculateExposure",
           vek::sensor_host::ExposureInfoJson(exposure.exposureResult, exposure.info)},
          {"fillExposureSettings", vek::sensor_host::ExposureSettingsJson(
                                       exposure.settingsResult, exposure.request, exposure.list)}};
}

// The digit count is a minimum, not a limit: 0xfe with 4 digits gives 0x00fe, while 0x1234 with 2
// digits still prints in full. The longest text, 0x and eight digits, fits the buffer.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%0*x", digits, value);
  return text;
}

void PrintExposure(const Exposure& exposure, float gain) {
  const ExposureInfo& info = exposure.info;
  std::cout << "Gain " << gain << " at " << info.linecount << " lines: analog " << info.A_Real_gain
            << " (code " << info.A_Reg_Gain << "), digital " << info.D_Real_gain << " (code "
            << info.D_Reg_Gain << "), ISP " << info.ISP_Gain << "\n";
  std::cout << "Register writes (" << exposure.list.count << "), results "
            << exposure.exposureResult << " and " << exposure.settingsResult << ":\n";
  // The heading above shows the count as the library reported it; the loop is capped at the
  // array's capacity so that a larger count cannot read past the entries.
  const uint32_t shown = std::min(exposure.list.count, kFilledRegisterListMaxEntries);
  for (uint32_t index = 0; index < shown; ++index) {
    const RegisterSetting& entry = exposure.list.entries[index];
    std::cout << "  " << Hex(entry.registerAddress, 4) << " = " << Hex(entry.registerData, 2)
              << "\n";
  }
}

// The generated gain registers are the last three of the eight entries the
// library writes between the host's lists.
constexpr uint32_t kGainRegisters = 3;
constexpr uint32_t kGeneratedEntries = 8;

// Prints one table row; the column widths must match the heading line in RunAll. preCount has to
// be the length of the pre list given to the library, because it shifts where the generated
// entries start.
void PrintSweepRow(const Exposure& exposure, float gain, uint32_t preCount) {
  const ExposureInfo& info = exposure.info;
  std::cout << std::fixed << std::setprecision(3) << std::setw(7) << gain << std::setw(9)
            << info.A_Real_gain << std::setw(7) << info.A_Reg_Gain << std::setw(9)
            << info.D_Real_gain << std::setw(7) << info.D_Reg_Gain << std::setw(8) << info.ISP_Gain
            << "  ";
  // With two pre entries this visits 2 + 8 - 3 = 7 up to 9; with none, 5 to 7. The check against
  // count leaves the column empty or short when the library wrote fewer entries.
  for (uint32_t index = preCount + kGeneratedEntries - kGainRegisters;
       index < preCount + kGeneratedEntries && index < exposure.list.count; ++index) {
    const RegisterSetting& entry = exposure.list.entries[index];
    std::cout << " " << Hex(entry.registerAddress, 2) << "=" << Hex(entry.registerData, 2);
  }
  std::cout << (exposure.ok() ? "" : "  (failed)") << "\n";
}

// Returns the process exit status. A failed gain is marked in its row and the sweep goes on, but
// one failure is enough to make the final status kExitCallFailed.
int RunAll(const SensorApiTable& table, SensorRegisterConfig& config, const Options& options) {
  if (options.sweep.empty()) {
    const Exposure exposure = Run(table, config, options.realGain, options);
    if (options.output.json) {
      std::cout << Json(exposure).dump(2) << "\n";
    } else {
      PrintExposure(exposure, options.realGain);
    }
    return exposure.ok() ? 0 : kExitCallFailed;
  }
  const float from = options.sweep[0];
  const float to = options.sweep[1];
  const float step = options.sweep[2];
  // The negated comparisons also reject NaN, which would pass a plain step <= 0 or to < from test.
  // The bound uses >= because both ends are included: 1 to 1001 in steps of 1 has a quotient of
  // 1000 but needs 1001 gains.
  if (!(step > 0.0f) || !(to >= from) || (to - from) / step >= kMaxSweepGains) {
    std::cerr << kProgram << ": --sweep needs FROM <= TO, STEP > 0 and at most " << kMaxSweepGains
              << " gains\n";
    return kExitBadInput;
  }
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  if (!options.output.json) {
    std::cout << "   gain   analog  A code  digital D code     ISP   gain registers\n";
  }
  bool ok = true;
  // The small allowance keeps TO in the sweep when float division lands just below a whole number.
  // For 1 to 1.3 in steps of 0.1 the quotient is about 2.9999995, which would floor to 2; with the
  // allowance it gives 3, plus one for FROM itself, so four gains. FROM equal to TO gives one.
  const auto count = static_cast<size_t>(std::floor((to - from) / step + 1e-4)) + 1;
  for (size_t index = 0; index < count; ++index) {
    // Computed from the index instead of adding step each time, so rounding errors do not build up
    // over a long sweep.
    const float gain = from + step * static_cast<float>(index);
    const Exposure exposure = Run(table, config, gain, options);
    ok = ok && exposure.ok();
    if (options.output.json) {
      nlohmann::ordered_json row = Json(exposure);
      row["gain"] = gain;
      rows.push_back(row);
    } else {
      PrintSweepRow(exposure, gain, config.preRegisters.count);
    }
  }
  // JSON rows are collected and printed once here, so the output is a single document; table rows
  // appear as each gain finishes.
  if (options.output.json) std::cout << nlohmann::ordered_json{{"sweep", rows}}.dump(2) << "\n";
  return ok ? 0 : kExitCallFailed;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Plays the sensor-driver host for a sensor exposure library."};
  Options options;
  AddOptions(app, options);
  // Returns from main by itself on a parse error or --help, so nothing below runs with incomplete
  // options.
  CLI11_PARSE(app, argc, argv);

  std::string error;
  // Zeroed, so a list whose option is absent keeps count 0 and adds no entries.
  SensorRegisterConfig config{};
  // Short-circuits: if the pre list fails, the post list is not read and error holds the first
  // failure.
  if ((!options.prePath.empty() &&
       !vek::sensor_host::ReadRegisterList(options.prePath, &config.preRegisters, &error)) ||
      (!options.postPath.empty() &&
       !vek::sensor_host::ReadRegisterList(options.postPath, &config.postRegisters, &error))) {
    std::cerr << kProgram << ": " << error << "\n";
    return kExitBadInput;
  }
  config.frameLengthAddress = options.frameLengthAddress;
  config.lineCountAddress = options.lineCountAddress;
  config.gainAddress = options.gainAddress;

  // The exposure library writes every line, its results included, at error
  // priority; the results are printed here anyway.
  std::unique_ptr<vek::host::LogRouting> routing =
      vek::host::LogRouting::Start(options.output.logFile, options.output.verbose, &error,
                                   vek::host::LogRouting::ErrorEcho::kNone);
  if (routing == nullptr) {
    std::cerr << kProgram << ": " << error << "\n";
    return kExitBadInput;
  }
  auto library = vek::host::SensorLibrary::Open(options.libraryPath, &error);
  if (library == nullptr) {
    std::cerr << kProgram << ": " << error << "\n";
    return kExitBadInput;
  }
  // The table is a reference into library, which must stay open until RunAll returns.
  return RunAll(library->table(), config, options);
}

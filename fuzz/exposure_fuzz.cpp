// The GC02M1 exposure library through its table. CalculateExposure gets raw
// float bits for the gain (NaN, infinities, denormals included);
// FillExposureSettings gets random register lists whose counts may exceed
// the lists' room. Every output member is checked against the documented
// rule, and nothing is written outside the records or into their reserved
// bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "sensorinterface/exposure_records.h"
#include "host/shared_library.h"

namespace {

// Filled once in LLVMFuzzerInitialize and then only read: both checks call the library through
// these pointers, so nothing here may run before that fill.
SensorApiTable g_table{};

// Gain steps scaled so that 1024 is 1.0. CheckFillExposureSettings searches them in order and
// expects the row's index in a register, so they must stay ascending and keep their positions.
constexpr std::array<uint32_t, 16> kStepGains = {1024, 1536, 2035, 2519, 3165, 3626, 4147, 4593,
                                                 5095, 5697, 6270, 6714, 7210, 7686, 8214, 10337};

// Runs one gain and line count through the library and recomputes each result from the inputs. The
// record starts out filled with Guarded's default byte, so members left unwritten can be
// recognised by comparing with the snapshot.
void CheckCalculateExposure(float realGain, uint32_t lineCount) {
  const ExposureRequest request{realGain, lineCount};
  vek::fuzz::Guarded info(sizeof(ExposureInfo));
  const std::vector<uint8_t> before = info.Snapshot();
  VEK_FUZZ_CHECK(g_table.CalculateExposure(info.as<ExposureInfo>(), &request) == 1);
  VEK_FUZZ_CHECK(info.Intact());
  const ExposureInfo& out = *info.as<ExposureInfo>();
  // Holds for every bit pattern, NaN included: 1024 is gain 1.0 and 12288 is 12.0. Outside that
  // range only these bounds are checked, not which end was chosen.
  VEK_FUZZ_CHECK(out.A_Reg_Gain >= 1024 && out.A_Reg_Gain <= 12288);
  // NaN fails both comparisons and skips the exact rule. Inside the range the scaled gain is
  // truncated, not rounded: 1.5 gives 1536, and a product of 1024.5 gives 1024.
  if (realGain >= 1.0f && realGain <= 12.0f) {
    VEK_FUZZ_CHECK(out.A_Reg_Gain == static_cast<uint32_t>(static_cast<double>(realGain) * 1024));
  }
  VEK_FUZZ_CHECK(out.A_Real_gain == static_cast<float>(out.A_Reg_Gain) / 1024);
  VEK_FUZZ_CHECK(out.D_Reg_Gain == 1024 && out.D_Real_gain == 1.0f);
  // The ISP gain carries what the analog gain does not cover: a request of 24.0 served by an
  // analog gain of 12.0 leaves 2.0. The divisor is at least 1.0 by the checks above. NaN never
  // equals itself and needs its own test, while infinities compare equal.
  const float isp = realGain / out.A_Real_gain;
  VEK_FUZZ_CHECK((std::isnan(isp) && std::isnan(out.ISP_Gain)) || isp == out.ISP_Gain);
  VEK_FUZZ_CHECK(out.linecount == lineCount);
  // The 32 bytes from offset 16 must still hold the fill, so the record's layout must not shift
  // under this check.
  VEK_FUZZ_CHECK(std::memcmp(info.data() + 16, before.data() + 16, 32) == 0);
}

// The entry's members the library never writes keep the host's bytes.
bool ReservedUnchanged(const RegisterSetting& now, const RegisterSetting& before) {
  return std::memcmp(now.reserved12, before.reserved12, sizeof(now.reserved12)) == 0 &&
         std::memcmp(now.reserved20, before.reserved20, sizeof(now.reserved20)) == 0 &&
         std::memcmp(now.reserved28, before.reserved28, sizeof(now.reserved28)) == 0;
}

// Entries the library makes itself differ only in address and data; the code pair is 1, 1 and the
// extra value 0 in all of them.
void CheckGenerated(const RegisterSetting& entry, uint32_t address, uint32_t data) {
  VEK_FUZZ_CHECK(entry.registerAddress == address && entry.registerData == data);
  VEK_FUZZ_CHECK(entry.codePair[0] == 1 && entry.codePair[1] == 1 && entry.extraValue == 0);
}

void CheckFillExposureSettings(FuzzedDataProvider& input) {
  auto config = std::make_unique<SensorRegisterConfig>();
  const std::vector<uint8_t> configBytes = input.ConsumeBytes<uint8_t>(sizeof(*config));
  // ConsumeBytes may return fewer bytes than asked, and the rest of the config stays zero from
  // make_unique. The empty case is skipped because an empty vector's data pointer may be null,
  // which memcpy must not get.
  if (!configBytes.empty()) std::memcpy(config.get(), configBytes.data(), configBytes.size());
  // Counts near the lists' room most of the time, anything now and then.
  for (RegisterSettingList* list : {&config->preRegisters, &config->postRegisters}) {
    list->count = input.ConsumeBool() ? input.ConsumeIntegral<uint32_t>()
                                      : input.ConsumeIntegralInRange<uint32_t>(0, 12);
  }
  ExposureSettingsRequest request{};
  request.registerConfig = config.get();
  request.gain = input.ConsumeIntegral<uint32_t>();
  request.lineCount = input.ConsumeIntegral<uint32_t>();
  request.frameLengthLines = input.ConsumeIntegral<uint32_t>();
  // Expectations are computed from these copies, because the library receives pointers to the
  // originals and could alter them.
  const SensorRegisterConfig configBefore = *config;
  const ExposureSettingsRequest requestBefore = request;

  // The fill byte varies per input, so an unwritten member cannot keep passing because the fill
  // happens to equal the expected value.
  vek::fuzz::Guarded list(sizeof(FilledRegisterSettingList), input.ConsumeIntegral<uint8_t>());
  const std::vector<uint8_t> listBefore = list.Snapshot();
  const auto* before = reinterpret_cast<const FilledRegisterSettingList*>(listBefore.data());
  const int32_t result = g_table.FillExposureSettings(list.as<RegisterSettingList>(), &request);
  VEK_FUZZ_CHECK(list.Intact());
  VEK_FUZZ_CHECK(std::memcmp(&configBefore, config.get(), sizeof(configBefore)) == 0);

  const auto& out = *list.as<FilledRegisterSettingList>();
  // A host list counting more entries than it holds is a corrupt request:
  // refused with an empty list, no entry written, the request as it was.
  if (configBefore.preRegisters.count > kRegisterSettingListEntries ||
      configBefore.postRegisters.count > kRegisterSettingListEntries) {
    VEK_FUZZ_CHECK(result == 0 && out.count == 0);
    VEK_FUZZ_CHECK(std::memcmp(out.entries, before->entries, sizeof(out.entries)) == 0);
    VEK_FUZZ_CHECK(std::memcmp(&request, &requestBefore, sizeof(request)) == 0);
    return;
  }
  const uint32_t pre = configBefore.preRegisters.count;
  const uint32_t post = configBefore.postRegisters.count;
  // The output is the pre list, eight generated entries, then the post list. With 2 pre and 3 post
  // entries the count is 13: generated ones sit at 2 to 9, post ones at 10 to 12.
  VEK_FUZZ_CHECK(result == 1 && out.count == pre + 8 + post);
  VEK_FUZZ_CHECK(std::memcmp(out.reserved4, before->reserved4, 4) == 0);
  for (uint32_t i = 0; i < kFilledRegisterListMaxEntries; ++i) {
    VEK_FUZZ_CHECK(ReservedUnchanged(out.entries[i], before->entries[i]));
  }
  for (uint32_t i = 0; i < pre; ++i) {
    const RegisterSetting& source = configBefore.preRegisters.entries[i];
    const RegisterSetting& entry = out.entries[i];
    VEK_FUZZ_CHECK(entry.registerAddress == source.registerAddress &&
                   entry.codePair[0] == source.codePair[0] &&
                   entry.codePair[1] == source.codePair[1] &&
                   entry.extraValue == source.extraValue &&
                   entry.registerData == source.registerData);
  }
  // The library raises a line count below 4 to 4 and writes it back into the request, so 0 comes
  // back as 4. Gain and frame length must come back unchanged.
  const uint32_t lineCount = std::max(requestBefore.lineCount, 4u);
  VEK_FUZZ_CHECK(request.lineCount == lineCount);
  VEK_FUZZ_CHECK(request.gain == requestBefore.gain &&
                 request.frameLengthLines == requestBefore.frameLengthLines);
  // Picks the last step not above the gain. Starting at row 1 leaves step 0 for any gain below
  // 1536, even below 1024. Gain 2000 passes 1536 but not 2035, so step is 1.
  size_t step = 0;
  for (size_t row = 1; row < kStepGains.size() && kStepGains[row] <= request.gain; ++row)
    step = row;
  // The digital gain makes up the rest, rounded down: 2000 * 1024 / 1536 is 1333. The product is
  // 32-bit unsigned and wraps from gain 4194304 on, and the wrapped value is what is expected.
  const uint32_t digital = request.gain * 1024u / kStepGains[step];
  const RegisterSetting* generated = &out.entries[pre];
  CheckGenerated(generated[0], 0xFE, 0);
  // Values are split into six high bits and eight low bits, so anything above 14 bits is dropped.
  // A frame length of 5000 (0x1388) gives 0x13 here and 0x88 at the next address.
  CheckGenerated(generated[1], configBefore.frameLengthAddress,
                 (request.frameLengthLines >> 8) & 0x3F);
  CheckGenerated(generated[2], configBefore.frameLengthAddress + 1,
                 request.frameLengthLines & 0xFF);
  CheckGenerated(generated[3], configBefore.lineCountAddress, (lineCount >> 8) & 0x3F);
  CheckGenerated(generated[4], configBefore.lineCountAddress + 1, lineCount & 0xFF);
  CheckGenerated(generated[5], configBefore.gainAddress + 4, static_cast<uint32_t>(step));
  // Here the high part goes one address below the low part: 1333 is 0x0535, giving 0x05 and then
  // 0x35.
  CheckGenerated(generated[6], configBefore.gainAddress - 1, (digital >> 8) & 0x3F);
  CheckGenerated(generated[7], configBefore.gainAddress, digital & 0xFF);
  for (uint32_t i = 0; i < post; ++i) {
    const RegisterSetting& source = configBefore.postRegisters.entries[i];
    const RegisterSetting& entry = out.entries[pre + 8 + i];
    VEK_FUZZ_CHECK(entry.registerAddress == source.registerAddress &&
                   entry.codePair[0] == source.codePair[0] &&
                   entry.codePair[1] == source.codePair[1] &&
                   entry.registerData == source.registerData);
    // Unlike pre entries, post entries do not get the source's extra value; the host's bytes stay
    // in place.
    VEK_FUZZ_CHECK(entry.extraValue == before->entries[pre + 8 + i].extraValue);
  }
  for (uint32_t i = pre + 8 + post; i < kFilledRegisterListMaxEntries; ++i) {
    VEK_FUZZ_CHECK(std::memcmp(&out.entries[i], &before->entries[i], sizeof(RegisterSetting)) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vek::fuzz::SilenceLogs();
  std::string error;
  // Static, so the library object outlives this call: g_table keeps function pointers into it for
  // the whole run.
  static std::unique_ptr<vek::host::SharedLibrary> library = vek::host::SharedLibrary::Open(
      vek::host::BuiltLibraryPath("com.oph.sensor.vey_gc02m1.so"), &error);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  library->FunctionNamed<GetSensorLibraryAPIsFunction>("GetSensorLibraryAPIs")(&g_table);
  VEK_FUZZ_CHECK(g_table.CalculateExposure != nullptr && g_table.FillExposureSettings != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const uint32_t gainBits = input.ConsumeIntegral<uint32_t>();
  float realGain;
  // Copying the bits reaches every float pattern, which a numeric conversion from an integer would
  // not.
  std::memcpy(&realGain, &gainBits, sizeof(realGain));
  CheckCalculateExposure(realGain, input.ConsumeIntegral<uint32_t>());
  CheckFillExposureSettings(input);
  return 0;
}

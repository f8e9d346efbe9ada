// The replacement low-light library a user runs (build/lib/lowlight/real),
// called as the MFNR node calls it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "burst_fixture.h"
#include "host/low_light_frame.h"
#include "host/low_light_shot_calls.h"
#include "lowlight/include/ferol_low_light_shot.h"
#include "lowlight/replacement/merge_status_code.h"
#include "lowlight/replacement/replacement_counts.h"

namespace {

using vek::lowlight_test::Describe;
using vek::lowlight_test::Frame;

// The fixture and the RTLD_NOLOAD lookup below must name the same path, so that the lookup finds
// the copy already loaded.
constexpr char kRealLibrary[] = VEK_LOW_LIGHT_DIR "/real/libferol_low_light_shot.so";


// Opens the library and creates one engine per test. GoogleTest builds a new fixture object for
// each test, so no engine carries over from one to the next.
class RealReplacement : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    calls_ = vek::host::OpenLowLightShotCalls(kRealLibrary, &error);
    ASSERT_NE(calls_, nullptr) << error;
    ASSERT_EQ(calls_->init(&engine_), 0);
    ASSERT_NE(engine_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp. If the library did not open, engine_ is still null,
    // and this check keeps calls_ from being dereferenced.
    if (engine_ != nullptr) calls_->uninit(&engine_);
  }
  // Sends the whole vector as one burst and returns the library's code, dropping what it writes to
  // extra. The default parameters alter even a single frame, so a test that needs an untouched or
  // unsharpened result passes its own.
  int32_t Process(std::vector<__tag_FIMG_OFFSCREEN>& frames, __tag_FIMG_OFFSCREEN* output,
                  LowLightShotParams params = {20, 0, 50, 20, 30, 30}) {
    LowLightShotInput input = vek::host::DescribeLowLightBurst(frames);
    uint32_t extra = 0;
    return calls_->process(engine_, &input, output, &extra, &params, 800, 0);
  }
  std::unique_ptr<vek::host::LowLightShotCalls> calls_;
  void* engine_ = nullptr;
};

TEST_F(RealReplacement, RunsTheEngineWithoutTestInstrumentation) {
  EXPECT_STREQ(calls_->getVersion()->secondText, "burst-merge-1.0");
  // RTLD_NOLOAD loads nothing and gives a handle only when the library is already in the process,
  // here through the fixture. The handle still adds a reference, which dlclose gives back.
  void* const library = dlopen(kRealLibrary, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(dlsym(library, kLowLightShotReadCallCountsSymbol), nullptr);
  EXPECT_EQ(dlsym(library, kLowLightShotReadLastCallsSymbol), nullptr);
  dlclose(library);

  // The forced result is a test variant's; the engine merges regardless.
  setenv(kLowLightShotProcessResultVariable, "-7", 1);
  const Frame clean = vek::lowlight_test::SceneFrame(96, 64, 0, 0, 4);
  std::vector<Frame> frames;
  for (uint32_t i = 0; i < 8; ++i) frames.push_back(vek::lowlight_test::Noisy(clean, 15.0, 20 + i));
  std::vector<__tag_FIMG_OFFSCREEN> images;
  for (Frame& frame : frames) images.push_back(Describe(frame));
  Frame output(96, 64, 4);
  __tag_FIMG_OFFSCREEN out = Describe(output);
  ASSERT_EQ(Process(images, &out), 0);
  unsetenv(kLowLightShotProcessResultVariable);
  // Averaging eight frames of independent noise divides its variance by 8, a gain of 10 *
  // log10(8), about 9.03 dB. Averaging seven would give only about 8.45 dB, so the bound leaves
  // little room for lost frames.
  EXPECT_GT(vek::lowlight_test::LumaPsnr(output, clean),
            vek::lowlight_test::LumaPsnr(frames[4], clean) + 9.0);
}

TEST_F(RealReplacement, NoiseReductionIntensityZeroMergesWithoutSmoothing) {
  Frame frame = vek::lowlight_test::Noisy(vek::lowlight_test::SceneFrame(40, 30, 0, 0, 2), 15.0, 4);
  std::vector<__tag_FIMG_OFFSCREEN> images{Describe(frame)};
  Frame output(40, 30, 2);
  __tag_FIMG_OFFSCREEN out = Describe(output);
  // The node's band for ISO 20000 and above: every member 0.
  ASSERT_EQ(Process(images, &out, LowLightShotParams{}), 0);
  // With one frame there is nothing to average, and the zero parameters must leave nothing else
  // that alters it, so the output equals the input byte for byte.
  EXPECT_EQ(output.luma, frame.luma);
  EXPECT_EQ(output.chroma, frame.chroma);

  Frame smoothed(40, 30, 2);
  __tag_FIMG_OFFSCREEN smoothedOut = Describe(smoothed);
  ASSERT_EQ(Process(images, &smoothedOut), 0);
  // The same frame must change under the default parameters, which shows that the equality above
  // comes from the zero parameters and not from copying every single-frame burst.
  EXPECT_NE(smoothed.luma, frame.luma);
}

// Sum of squared differences between horizontal neighbours: the fine
// detail of the luma.
double Detail(const Frame& frame) {
  double sum = 0.0;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 1; x < frame.width; ++x) {
      const double d = static_cast<double>(frame.Y(x, y)) - frame.Y(x - 1, y);
      // Squaring favours abrupt steps: one step of 10 adds 100, while ten steps of 1 add only 10.
      sum += d * d;
    }
  }
  return sum;
}

TEST_F(RealReplacement, SharpenIntensityRaisesTheDetailTheDenoisingKeeps) {
  const Frame clean = vek::lowlight_test::SceneFrame(96, 64, 0, 0);
  std::vector<Frame> frames;
  for (uint32_t i = 0; i < 4; ++i) frames.push_back(vek::lowlight_test::Noisy(clean, 10.0, 60 + i));
  std::vector<__tag_FIMG_OFFSCREEN> images;
  for (Frame& frame : frames) images.push_back(Describe(frame));
  Frame plain(96, 64);
  Frame sharpened(96, 64);
  __tag_FIMG_OFFSCREEN plainOut = Describe(plain);
  __tag_FIMG_OFFSCREEN sharpenedOut = Describe(sharpened);
  ASSERT_EQ(Process(images, &plainOut, LowLightShotParams{40, 0, 50, 0, 40, 40}), 0);
  // Only the fourth member differs between the two calls, 0 against 60, so the gain in detail is
  // due to it alone.
  ASSERT_EQ(Process(images, &sharpenedOut, LowLightShotParams{40, 0, 50, 60, 40, 40}), 0);
  EXPECT_GT(Detail(sharpened), 1.1 * Detail(plain));
  EXPECT_EQ(sharpened.chroma, plain.chroma);
}

TEST_F(RealReplacement, BadCallsAreRefusedWithTheLibrarysCodes) {
  struct Case {
    const char* name;
    int frames;
    void (*spoil)(__tag_FIMG_OFFSCREEN& last, __tag_FIMG_OFFSCREEN& output);
    int32_t expected;
  };
  const Case cases[] = {
      {"no frame", 0, [](__tag_FIMG_OFFSCREEN&, __tag_FIMG_OFFSCREEN&) {}, -2},
      {"13 frames", 13, [](__tag_FIMG_OFFSCREEN&, __tag_FIMG_OFFSCREEN&) {}, -2},
      {"other format", 3, [](__tag_FIMG_OFFSCREEN& f, __tag_FIMG_OFFSCREEN&) { f.format = 0x801; },
       -3},
      {"luma pitch below width", 3,
       [](__tag_FIMG_OFFSCREEN& f, __tag_FIMG_OFFSCREEN&) { f.pitches[0] = 15; }, -3},
      {"no chroma plane", 3,
       [](__tag_FIMG_OFFSCREEN& f, __tag_FIMG_OFFSCREEN&) { f.planes[1] = nullptr; }, -3},
      {"output of zero height", 3,
       [](__tag_FIMG_OFFSCREEN&, __tag_FIMG_OFFSCREEN& o) { o.height = 0; }, -3},
      {"frame of another size", 3,
       [](__tag_FIMG_OFFSCREEN& f, __tag_FIMG_OFFSCREEN&) { f.width = 14; }, -4},
  };
  for (const Case& c : cases) {
    // The spoiled values are set against this 16 x 8 size: a pitch of 15 is one short of the
    // width, while a width of 14 still fits the pitch, so that frame fails only by differing from
    // the others.
    Frame frame = vek::lowlight_test::SceneFrame(16, 8, 0, 0);
    Frame output(16, 8);
    const std::vector<uint8_t> before = output.luma;
    std::vector<__tag_FIMG_OFFSCREEN> images(static_cast<size_t>(c.frames), Describe(frame));
    __tag_FIMG_OFFSCREEN out = Describe(output);
    __tag_FIMG_OFFSCREEN spoiled = Describe(frame);
    c.spoil(spoiled, out);
    // back() is undefined on an empty vector, which the case without frames has. In the other
    // cases only the last descriptor is spoiled, so checking the first frame is not enough.
    if (!images.empty()) images.back() = spoiled;
    EXPECT_EQ(Process(images, &out), c.expected) << c.name;
    EXPECT_EQ(output.luma, before) << c.name;
  }
  std::vector<__tag_FIMG_OFFSCREEN> none;
  LowLightShotInput input{};
  // The input claims one frame while its slot is still zeroed, so a valid count must not be taken
  // as proof of a valid frame.
  input.frameCount = 1;
  uint32_t extra = 0;
  LowLightShotParams params{};
  Frame output(16, 8);
  __tag_FIMG_OFFSCREEN out = Describe(output);
  EXPECT_EQ(calls_->process(engine_, &input, &out, &extra, &params, 50, 0), -3) << "empty slot";
  int notAnEngine = 0;
  // This same input earned -3 above, so -1 here shows that the engine handle is checked before the
  // frames.
  EXPECT_EQ(calls_->process(&notAnEngine, &input, &out, &extra, &params, 50, 0), -1);
  EXPECT_EQ(calls_->process(engine_, nullptr, &out, &extra, &params, 50, 0), -2);
}

// Every engine status reaches the caller as its own documented code; only
// kOk is 0.
TEST(ReplacementCodes, EachEngineStatusHasItsOwnCode) {
  using lowlight::MergeStatus;
  struct Row {
    MergeStatus status;
    int32_t code;
  };
  const Row rows[] = {
      {MergeStatus::kOk, 0},
      {MergeStatus::kBadFrameCount, -2},
      {MergeStatus::kBadFrame, -3},
      {MergeStatus::kSizeMismatch, -4},
      {MergeStatus::kNoMemory, -5},
      {MergeStatus::kBadLumaStrength, -7},
      {MergeStatus::kBadChromaStrength, -8},
      {MergeStatus::kBadMergeTolerance, -9},
      {MergeStatus::kBadSharpen, -10},
      {MergeStatus::kBadThreads, -11},
      {MergeStatus::kBadNoiseModel, -12},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(vek::lowlight_replacement::CodeOf(row.status), row.code)
        << static_cast<int>(row.status);
  }
  // 99 matches none of the statuses in the table, and CodeOf must still answer with a defined
  // code.
  EXPECT_EQ(vek::lowlight_replacement::CodeOf(static_cast<MergeStatus>(99)),
            kLowLightShotInternalError);
}

}  // namespace

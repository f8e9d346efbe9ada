// The averaging replacement of the low-light library (the one tests drive
// the node with), called as the node calls it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/low_light_frame.h"
#include "host/low_light_shot_calls.h"
#include "lowlight/include/ferol_low_light_shot.h"

namespace {

// A two-plane frame with padded rows: each plane's pixels given row by row.
class Frame {
 public:
  // Both planes get the same pitch, and chroma has half the rows, rounded up: a height of 5 gives
  // 3. The padding value fills the whole buffers at first, so a pixel that no test sets holds it
  // too.
  Frame(int32_t width, int32_t height, int32_t pitch, uint8_t padding = 0xCD)
      : luma_(static_cast<size_t>(pitch) * height, padding),
        chroma_(static_cast<size_t>(pitch) * ((height + 1) / 2), padding),
        descriptor_(vek::host::DescribeLowLightFrame(width, height, luma_.data(), pitch,
                                                     chroma_.data(), pitch)) {}
  Frame& Luma(const std::vector<std::vector<uint8_t>>& rows) { return Put(luma_, rows); }
  Frame& Chroma(const std::vector<std::vector<uint8_t>>& rows) { return Put(chroma_, rows); }
  uint8_t LumaAt(int x, int y) const { return luma_[y * descriptor_.pitches[0] + x]; }
  // x counts bytes, not chroma pairs, so a row of a 4-pixel-wide frame has x from 0 to 3.
  uint8_t ChromaAt(int x, int y) const { return chroma_[y * descriptor_.pitches[1] + x]; }
  // Writable, so that a test can damage single fields after construction.
  __tag_FIMG_OFFSCREEN* descriptor() { return &descriptor_; }
  const std::vector<uint8_t>& luma() const { return luma_; }

 private:
  // Copies each row to its pitch offset and leaves the rest of the row as it was. Luma's pitch
  // serves both planes because the constructor makes them equal. A row must not be longer than the
  // pitch.
  Frame& Put(std::vector<uint8_t>& plane, const std::vector<std::vector<uint8_t>>& rows) {
    for (size_t y = 0; y < rows.size(); ++y) {
      std::memcpy(plane.data() + y * descriptor_.pitches[0], rows[y].data(), rows[y].size());
    }
    return *this;
  }
  // The planes must stay declared before descriptor_: members are initialised in this order, and
  // the descriptor takes the planes' addresses. For the same reason frames are passed by pointer
  // or reference, since a copy's descriptor would still refer to the first frame's buffers.
  std::vector<uint8_t> luma_;
  std::vector<uint8_t> chroma_;
  __tag_FIMG_OFFSCREEN descriptor_;
};

// Opens the library and makes a new engine for each test, so no engine state carries over between
// tests.
class Replacement : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    calls_ = vek::host::OpenLowLightShotCalls(
        VEK_LOW_LIGHT_DIR "/average/libferol_low_light_shot.so", &error);
    // A fatal check, because the next line calls through calls_.
    ASSERT_NE(calls_, nullptr) << error;
    ASSERT_EQ(calls_->init(&engine_), 0);
    ASSERT_NE(engine_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp. A set engine_ implies that calls_ was opened, so
    // this one test covers both.
    if (engine_ != nullptr) calls_->uninit(&engine_);
  }
  // Puts the frames into the input slots in the order given and returns the replacement's status,
  // 0 for success. The other arguments are fixed, so results differ by frames and output alone.
  int32_t Process(std::vector<Frame*> frames, Frame& output) {
    LowLightShotInput input{};
    input.frameCount = static_cast<int32_t>(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) input.frames[i] = frames[i]->descriptor();
    uint32_t extra = 0;
    LowLightShotParams params{20, 0, 50, 20, 30, 30};
    return calls_->process(engine_, &input, output.descriptor(), &extra, &params, 50, 0);
  }
  std::unique_ptr<vek::host::LowLightShotCalls> calls_;
  void* engine_ = nullptr;
};

TEST_F(Replacement, EnginesVersionDeviceAndDefaultParameters) {
  // Two engines must be able to exist at once, and uninit must clear the handle it is given.
  void* second = nullptr;
  ASSERT_EQ(calls_->init(&second), 0);
  EXPECT_NE(second, engine_);
  EXPECT_EQ(calls_->setDeviceId(second, 2), 0);
  EXPECT_EQ(calls_->uninit(&second), 0);
  EXPECT_EQ(second, nullptr);

  const LowLightShotVersion* version = calls_->getVersion();
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version->firstText, "FerolLowLightShot-PC");
  EXPECT_STREQ(version->secondText, "temporal-average-1.0");

  // The expected values below are the ones set here: the call must leave the caller's parameters
  // as they are.
  LowLightShotParams params{30, 0, 50, 30, 40, 40};
  calls_->getDefaultParam(engine_, &params, 1200, 1);
  EXPECT_EQ(params.Intensity, 30);
  EXPECT_EQ(params.LightIntensity, 0);
  EXPECT_EQ(params.Saturation, 50);
  EXPECT_EQ(params.SharpenIntensity, 30);
  EXPECT_EQ(params.YReprocIntensity, 40);
  EXPECT_EQ(params.UVReprocIntensity, 40);
}

TEST_F(Replacement, ProcessWritesTheRoundedTemporalAverageOfBothPlanes) {
  // A pitch of 8 for a width of 4 leaves four padding bytes in each row.
  Frame a(4, 2, 8), b(4, 2, 8), c(4, 2, 8);
  a.Luma({{10, 0, 1, 255}, {0, 100, 3, 9}}).Chroma({{128, 127, 0, 255}});
  b.Luma({{20, 0, 1, 255}, {1, 101, 4, 9}}).Chroma({{128, 128, 1, 254}});
  c.Luma({{31, 1, 0, 255}, {1, 101, 4, 10}}).Chroma({{129, 128, 1, 254}});
  Frame output(4, 2, 8, 0xCD);
  // Averages go to the nearest whole number: the third luma pixel sums to 1 + 1 + 0 = 2, and 2/3
  // must give 1 where truncation would give 0.
  ASSERT_EQ(Process({&a, &b, &c}, output), 0);
  // 61/3 = 20.3, 1/3, 2/3, 765/3; 2/3, 302/3 = 100.7, 11/3 = 3.7, 28/3 = 9.3
  const uint8_t expectedLuma[2][4] = {{20, 0, 1, 255}, {1, 101, 4, 9}};
  // 385/3 = 128.3, 383/3 = 127.7, 2/3, 763/3 = 254.3
  const uint8_t expectedChroma[4] = {128, 128, 1, 254};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(output.LumaAt(x, y), expectedLuma[y][x]) << x << "," << y;
    }
  }
  for (int x = 0; x < 4; ++x) EXPECT_EQ(output.ChromaAt(x, 0), expectedChroma[x]) << x;
  // Row padding is not part of the image.
  for (int x = 4; x < 8; ++x) EXPECT_EQ(output.LumaAt(x, 0), 0xCD) << x;
}

TEST_F(Replacement, HalfwayAveragesRoundUpAndOneFrameIsCopied) {
  Frame a(2, 2, 2), b(2, 2, 2);
  a.Luma({{0, 254}, {7, 200}}).Chroma({{1, 2}});
  b.Luma({{1, 255}, {8, 200}}).Chroma({{2, 2}});
  Frame pair(2, 2, 2);
  // The halves are 0.5, 254.5 and 7.5 in luma and 1.5 in chroma, expected as 1, 255, 8 and 2. The
  // pair 200 and 200 shows that equal pixels do not drift upwards.
  ASSERT_EQ(Process({&a, &b}, pair), 0);
  EXPECT_EQ(pair.LumaAt(0, 0), 1);
  EXPECT_EQ(pair.LumaAt(1, 0), 255);
  EXPECT_EQ(pair.LumaAt(0, 1), 8);
  EXPECT_EQ(pair.LumaAt(1, 1), 200);
  EXPECT_EQ(pair.ChromaAt(0, 0), 2);

  // With the pitch equal to the width there is no padding, so whole luma buffers can be compared.
  Frame single(2, 2, 2);
  ASSERT_EQ(Process({&a}, single), 0);
  EXPECT_EQ(single.luma(), a.luma());
}

TEST_F(Replacement, BadDescriptorsAreRefusedAndTheOutputLeftAlone) {
  struct Case {
    const char* name;
    // Damages one field of either the input or the output and leaves the other frame as built.
    std::function<void(Frame& input, Frame& output)> spoil;
  };
  const std::vector<Case> cases = {
      {"other format", [](Frame& in, Frame&) { in.descriptor()->format = 0x801; }},
      {"zero width", [](Frame& in, Frame&) { in.descriptor()->width = 0; }},
      {"negative height", [](Frame& in, Frame&) { in.descriptor()->height = -2; }},
      {"pitch below width", [](Frame& in, Frame&) { in.descriptor()->pitches[0] = 3; }},
      {"chroma pitch below width", [](Frame& in, Frame&) { in.descriptor()->pitches[1] = 3; }},
      {"no chroma plane", [](Frame& in, Frame&) { in.descriptor()->planes[1] = nullptr; }},
      {"other size", [](Frame& in, Frame&) { in.descriptor()->height = 2; }},
      {"output without luma", [](Frame&, Frame& out) { out.descriptor()->planes[0] = nullptr; }},
      {"output of another format", [](Frame&, Frame& out) { out.descriptor()->format = 0; }},
  };
  for (const Case& c : cases) {
    // New frames for each case keep one case's damage out of the next. The damaged input goes
    // second, so checking the first frame alone is not enough, and 0x11 differs from the inputs'
    // 0xCD, so a written output would show.
    Frame good(4, 4, 4), bad(4, 4, 4), output(4, 4, 4, 0x11);
    c.spoil(bad, output);
    EXPECT_NE(Process({&good, &bad}, output), 0) << c.name;
    // For the case that removes the output's luma plane, the returned status is the whole check.
    if (output.descriptor()->planes[0] != nullptr) {
      EXPECT_EQ(output.LumaAt(0, 0), 0x11) << c.name;
    }
  }
}

TEST_F(Replacement, BadInputRecordsAndHandlesAreRefused) {
  Frame frame(2, 2, 2), output(2, 2, 2);
  uint32_t extra = 0;
  LowLightShotParams params{};
  LowLightShotInput input{};
  input.frames[0] = frame.descriptor();
  // Slot 0 holds a good frame throughout, so here the count alone is wrong.
  for (int32_t count : {0, -1, 13}) {
    input.frameCount = count;
    EXPECT_NE(calls_->process(engine_, &input, output.descriptor(), &extra, &params, 50, 0), 0)
        << count;
  }
  input.frameCount = 2;  // slot 1 is empty
  EXPECT_NE(calls_->process(engine_, &input, output.descriptor(), &extra, &params, 50, 0), 0);
  // Back to a valid record, so that each call below has exactly one bad argument.
  input.frameCount = 1;
  EXPECT_NE(calls_->process(engine_, nullptr, output.descriptor(), &extra, &params, 50, 0), 0);
  EXPECT_NE(calls_->process(engine_, &input, nullptr, &extra, &params, 50, 0), 0);
  EXPECT_NE(calls_->process(nullptr, &input, output.descriptor(), &extra, &params, 50, 0), 0);
  // A non-null handle that init never returned must be refused just like a null one.
  int notAnEngine = 0;
  EXPECT_NE(calls_->process(&notAnEngine, &input, output.descriptor(), &extra, &params, 50, 0), 0);
  // The same record with the real engine succeeds, which shows that the refusals came from the bad
  // arguments and left the engine usable.
  EXPECT_EQ(calls_->process(engine_, &input, output.descriptor(), &extra, &params, 50, 0), 0);
}

}  // namespace

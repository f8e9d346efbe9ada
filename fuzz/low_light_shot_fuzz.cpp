// The real low-light library (the burst-merge engine) through its six C
// calls, as the MFNR node makes them: bursts of 1 to 12 frames of any size
// from 1 x 1 to 96 x 80 (odd ones included), each plane at its own pitch
// above its row, content from random to flat, black, white, a noisy scene
// seen with small moves, or unrelated frames; random parameter records,
// ISO and camera type. Checked besides surviving: FRL_LLS_Process answers
// 0 for every valid burst (and the documented code, with the output
// untouched, for a spoiled one); the inputs are never written; nothing is
// written outside the output's rows (row padding, canaries); a flat burst
// comes back flat within one level; the same burst merged twice on one
// handle, or once on a fresh handle, gives the same frame.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/low_light_frame.h"
#include "host/low_light_shot_calls.h"
#include "lowlight/include/ferol_low_light_shot.h"

namespace {

constexpr int kMaxWidth = 96;
constexpr int kMaxHeight = 80;
constexpr uint8_t kOutputFill = 0xA5;

// The input read front to back, a byte at a time; past its end every byte
// is 0. Seeds are written by hand in this layout:
//   width-1, height-1, frames-1, content, Y, U, V, pixel seed, spoil,
//   spoil kind, fresh handle, then per frame and for the output a luma and
//   a chroma pitch extra, then the six parameters, ISO, camera type and
//   device id as little-endian 32-bit values.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  int32_t Int32() {
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) value |= static_cast<uint32_t>(Byte()) << shift;
    return static_cast<int32_t>(value);
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

enum class Content { kRandom, kFlat, kBlack, kWhite, kScene, kUnrelated, kCount };

// One two-plane frame in host memory: each plane between canaries, its row
// padding filled with `fill`.
struct GuardedFrame {
  int width;
  int height;
  int lumaPitch;
  int chromaPitch;
  std::unique_ptr<vek::fuzz::Guarded> luma;
  std::unique_ptr<vek::fuzz::Guarded> chroma;

  GuardedFrame(int w, int h, int lumaExtra, int chromaExtra, uint8_t fill)
      : width(w),
        height(h),
        lumaPitch(w + lumaExtra),
        chromaPitch(ChromaRow(w) + chromaExtra),
        luma(std::make_unique<vek::fuzz::Guarded>(static_cast<size_t>(lumaPitch) * h, fill)),
        chroma(std::make_unique<vek::fuzz::Guarded>(
            static_cast<size_t>(chromaPitch) * ChromaRows(h), fill)) {}
  static int ChromaRow(int w) { return (w + 1) / 2 * 2; }
  static int ChromaRows(int h) { return (h + 1) / 2; }
  uint8_t& Y(int x, int y) { return luma->data()[static_cast<size_t>(y) * lumaPitch + x]; }
  uint8_t& C(int x, int y) { return chroma->data()[static_cast<size_t>(y) * chromaPitch + x]; }
  __tag_FIMG_OFFSCREEN Describe() {
    return vek::host::DescribeLowLightFrame(width, height, luma->data(), lumaPitch, chroma->data(),
                                            chromaPitch);
  }
  // The visible pixels of both planes, row after row.
  std::vector<uint8_t> Pixels() {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y) pixels.insert(pixels.end(), &Y(0, y), &Y(0, y) + width);
    for (int y = 0; y < ChromaRows(height); ++y) {
      pixels.insert(pixels.end(), &C(0, y), &C(0, y) + ChromaRow(width));
    }
    return pixels;
  }
  bool PaddingHolds(uint8_t fill) {
    for (int y = 0; y < height; ++y) {
      for (int x = width; x < lumaPitch; ++x) {
        if (Y(x, y) != fill) return false;
      }
    }
    for (int y = 0; y < ChromaRows(height); ++y) {
      for (int x = ChromaRow(width); x < chromaPitch; ++x) {
        if (C(x, y) != fill) return false;
      }
    }
    return luma->Intact() && chroma->Intact();
  }
};

uint8_t Clamp(double value) {
  return static_cast<uint8_t>(value < 0.0 ? 0.0 : value > 255.0 ? 255.0 : value + 0.5);
}

void Paint(GuardedFrame& frame, Content content, int index, const uint8_t yuv[3],
           std::mt19937& random) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::normal_distribution<double> noise(0.0, 1.0 + yuv[0] % 24);
  const int dx = index % 3 - 1;
  const int dy = (index / 3) % 3 - 1;
  const bool unrelatedFlat = content == Content::kUnrelated && index % 2 == 0;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      uint8_t& sample = frame.Y(x, y);
      switch (content) {
        case Content::kRandom: sample = static_cast<uint8_t>(byte(random)); break;
        case Content::kFlat: sample = yuv[0]; break;
        case Content::kBlack: sample = 0; break;
        case Content::kWhite: sample = 255; break;
        case Content::kScene:
          sample = Clamp(110 + 60 * std::sin((x + dx) * 0.2) * std::cos((y + dy) * 0.15) +
                         noise(random));
          break;
        default:
          sample =
              unrelatedFlat ? static_cast<uint8_t>(37 * index) : static_cast<uint8_t>(byte(random));
          break;
      }
    }
  }
  for (int y = 0; y < GuardedFrame::ChromaRows(frame.height); ++y) {
    for (int x = 0; x < GuardedFrame::ChromaRow(frame.width); ++x) {
      uint8_t& sample = frame.C(x, y);
      switch (content) {
        case Content::kFlat: sample = yuv[1 + x % 2]; break;
        case Content::kBlack: sample = 128; break;
        case Content::kWhite: sample = 128; break;
        case Content::kScene:
          sample = Clamp(128 + 20 * std::sin((x + y) * 0.1) + noise(random));
          break;
        default: sample = static_cast<uint8_t>(byte(random)); break;
      }
    }
  }
}

// Loaded once and kept for the whole run, as the node keeps the library.
std::unique_ptr<vek::host::LowLightShotCalls> g_calls;
void* g_engine = nullptr;

int32_t Process(void* engine, std::vector<__tag_FIMG_OFFSCREEN*>& slots, int32_t count,
                __tag_FIMG_OFFSCREEN& output, LowLightShotParams params, int32_t iso,
                int32_t cameraType) {
  LowLightShotInput input{};
  input.frameCount = count;
  for (size_t i = 0; i < slots.size() && i < kLowLightShotMaxFrames; ++i)
    input.frames[i] = slots[i];
  uint32_t extra = 0;
  return g_calls->process(engine, &input, &output, &extra, &params, iso, cameraType);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vek::fuzz::SilenceLogs();
  std::string error;
  g_calls = vek::host::OpenLowLightShotCalls(VEK_LOW_LIGHT_DIR "/real/libferol_low_light_shot.so",
                                             &error);
  if (g_calls == nullptr || g_calls->init(&g_engine) != 0 || g_engine == nullptr) {
    vek::fuzz::Fail(__FILE__, __LINE__, "the real low-light library loads and gives a handle");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader input(data, size);
  const int width = 1 + input.Byte() % kMaxWidth;
  const int height = 1 + input.Byte() % kMaxHeight;
  const int frames = 1 + input.Byte() % kLowLightShotMaxFrames;
  const auto content = static_cast<Content>(input.Byte() % static_cast<int>(Content::kCount));
  const uint8_t yuv[3] = {input.Byte(), input.Byte(), input.Byte()};
  std::mt19937 random(input.Byte());
  const bool spoil = input.Byte() % 8 == 0;
  const uint8_t spoilKind = input.Byte() % 4;
  const bool freshHandle = (input.Byte() & 1) != 0;

  std::vector<GuardedFrame> burst;
  burst.reserve(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const int lumaExtra = input.Byte() % 40;
    const int chromaExtra = input.Byte() % 40;
    burst.emplace_back(width, height, lumaExtra, chromaExtra, static_cast<uint8_t>(0x3C + i));
    Paint(burst.back(), content, i, yuv, random);
  }
  const int outputLumaExtra = input.Byte() % 40;
  const int outputChromaExtra = input.Byte() % 40;
  LowLightShotParams params{};
  params.Intensity = input.Int32();
  params.LightIntensity = input.Int32();
  params.Saturation = input.Int32();
  params.SharpenIntensity = input.Int32();
  params.YReprocIntensity = input.Int32();
  params.UVReprocIntensity = input.Int32();
  const int32_t iso = input.Int32();
  const int32_t cameraType = input.Int32();
  const int32_t deviceId = input.Int32();

  VEK_FUZZ_CHECK(g_calls->getVersion() != nullptr);
  VEK_FUZZ_CHECK(g_calls->setDeviceId(g_engine, deviceId) == 0);
  LowLightShotParams adjusted = params;
  VEK_FUZZ_CHECK(g_calls->getDefaultParam(g_engine, &adjusted, iso, cameraType) == 0);

  std::vector<std::vector<uint8_t>> inputsBefore;
  std::vector<__tag_FIMG_OFFSCREEN> images;
  for (GuardedFrame& frame : burst) {
    inputsBefore.push_back(frame.luma->Snapshot());
    inputsBefore.push_back(frame.chroma->Snapshot());
    images.push_back(frame.Describe());
  }
  std::vector<__tag_FIMG_OFFSCREEN*> slots;
  for (__tag_FIMG_OFFSCREEN& image : images) slots.push_back(&image);
  auto inputsUnchanged = [&] {
    for (size_t i = 0; i < burst.size(); ++i) {
      if (!burst[i].luma->Unchanged(inputsBefore[2 * i]) ||
          !burst[i].chroma->Unchanged(inputsBefore[2 * i + 1]) || !burst[i].luma->Intact() ||
          !burst[i].chroma->Intact()) {
        return false;
      }
    }
    return true;
  };

  GuardedFrame output(width, height, outputLumaExtra, outputChromaExtra, kOutputFill);
  __tag_FIMG_OFFSCREEN outputImage = output.Describe();

  if (spoil) {
    // One thing wrong with a valid call: the documented code, nothing written.
    int32_t count = frames;
    int32_t expected = 0;
    switch (spoilKind) {
      case 0:
        count = frames % 2 == 0 ? 0 : 13;
        slots.resize(kLowLightShotMaxFrames, slots.back());
        expected = kLowLightShotBadInput;
        break;
      case 1:
        images.back().pitches[frames % 2] = images.back().width > 1 ? 1 : 0;
        expected = kLowLightShotBadDescriptor;
        break;
      case 2:
        images.back().format = kLowLightShotFormatYuv420 + 1;
        expected = kLowLightShotBadDescriptor;
        break;
      default:
        images.back().height = height + 1;
        expected = kLowLightShotSizeMismatch;
        break;
    }
    VEK_FUZZ_CHECK(Process(g_engine, slots, count, outputImage, adjusted, iso, cameraType) ==
                   expected);
    std::vector<uint8_t> untouched(output.Pixels().size(), kOutputFill);
    VEK_FUZZ_CHECK(output.Pixels() == untouched);
    VEK_FUZZ_CHECK(output.PaddingHolds(kOutputFill));
    VEK_FUZZ_CHECK(inputsUnchanged());
    return 0;
  }

  VEK_FUZZ_CHECK(Process(g_engine, slots, frames, outputImage, adjusted, iso, cameraType) == 0);
  VEK_FUZZ_CHECK(inputsUnchanged());
  VEK_FUZZ_CHECK(output.PaddingHolds(kOutputFill));
  const std::vector<uint8_t> merged = output.Pixels();

  if (content == Content::kFlat || content == Content::kBlack || content == Content::kWhite) {
    GuardedFrame& first = burst.front();
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) VEK_FUZZ_CHECK(std::abs(output.Y(x, y) - first.Y(x, y)) <= 1);
    }
    for (int y = 0; y < GuardedFrame::ChromaRows(height); ++y) {
      for (int x = 0; x < GuardedFrame::ChromaRow(width); ++x) {
        VEK_FUZZ_CHECK(std::abs(output.C(x, y) - first.C(x, y)) <= 1);
      }
    }
  }

  GuardedFrame again(width, height, outputLumaExtra, outputChromaExtra, kOutputFill);
  __tag_FIMG_OFFSCREEN againImage = again.Describe();
  VEK_FUZZ_CHECK(Process(g_engine, slots, frames, againImage, adjusted, iso, cameraType) == 0);
  VEK_FUZZ_CHECK(again.Pixels() == merged);

  if (freshHandle) {
    void* fresh = nullptr;
    VEK_FUZZ_CHECK(g_calls->init(&fresh) == 0 && fresh != nullptr);
    GuardedFrame other(width, height, outputLumaExtra, outputChromaExtra, kOutputFill);
    __tag_FIMG_OFFSCREEN otherImage = other.Describe();
    VEK_FUZZ_CHECK(Process(fresh, slots, frames, otherImage, adjusted, iso, cameraType) == 0);
    VEK_FUZZ_CHECK(other.Pixels() == merged);
    VEK_FUZZ_CHECK(g_calls->uninit(&fresh) == 0 && fresh == nullptr);
  }
  VEK_FUZZ_CHECK(inputsUnchanged());
  return 0;
}

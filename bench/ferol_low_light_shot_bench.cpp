// Builds of the low-light library side by side on one synthetic burst, in
// one process: the time of FRL_LLS_Process (after one warm-up call per
// handle, rounds interleaved across the libraries so that a busy machine
// slows all of them alike); and, each library in a forked process of its
// own, the peak resident memory during a call and the memory a handle keeps
// between calls, in bytes per pixel of one frame, and the luma PSNR of the
// result against the noiseless reference frame.
//
//   ferol_low_light_shot_bench --library engine=build/lib/lowlight/real/libferol_low_light_shot.so
//       --library base=build-base/lib/lowlight/real/libferol_low_light_shot.so
//       [--width 4000 --height 3000 --frames 8 --rounds 5]
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/low_light_frame.h"
#include "host/low_light_shot_calls.h"
#include "lowlight/include/ferol_low_light_shot.h"

namespace {

constexpr float kNoiseSigma = 20.0f;
constexpr int32_t kIso = 1200;

// splitmix64: fast enough to draw the noise of a 48-megapixel burst in a
// few seconds, and the frames' noise is independent.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Near-Gaussian: the sum of four uniforms, scaled to unit variance.
  float Gaussian() {
    const uint64_t bits = Next();
    float sum = 0.0f;
    for (int part = 0; part < 4; ++part) {
      sum += static_cast<float>((bits >> (16 * part)) & 0xFFFF) * (1.0f / 65536.0f);
    }
    return (sum - 2.0f) * std::sqrt(3.0f);
  }
};

uint8_t ToByte(float value) {
  return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// One NV12 frame of a smooth scene with fine stripes, seen moved by
// (dx, dy) pixels (any fraction), with Gaussian noise. The scene is a sum
// of products of one function of x and one of y, so a frame costs a few
// multiplies per sample.
struct Frame {
  int width;
  int height;
  std::vector<uint8_t> luma;
  std::vector<uint8_t> chroma;
  __tag_FIMG_OFFSCREEN image{};

  Frame(int w, int h, double dx, double dy, float sigma, Random& random)
      : width(w),
        height(h),
        luma(static_cast<size_t>(w) * static_cast<size_t>(h)),
        chroma(static_cast<size_t>(w) * static_cast<size_t>(h / 2)) {
    auto table = [](int count, double shift, double scale, double phase, double step) {
      std::vector<float> values(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) {
        values[static_cast<size_t>(i)] =
            static_cast<float>(std::sin(scale * (i * step + shift) + phase));
      }
      return values;
    };
    constexpr double kQuarter = M_PI / 2;
    // 120 + 60 sin(0.013 x) cos(0.011 y) + 25 sin(0.3 (x + y))
    const auto slowX = table(w, dx, 0.013, 0, 1), slowY = table(h, dy, 0.011, kQuarter, 1);
    const auto fineSinX = table(w, dx, 0.3, 0, 1), fineCosX = table(w, dx, 0.3, kQuarter, 1);
    const auto fineSinY = table(h, dy, 0.3, 0, 1), fineCosY = table(h, dy, 0.3, kQuarter, 1);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = luma.data() + static_cast<size_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        const float scene = 120.0f + 60.0f * slowX[x] * slowY[y] +
                            25.0f * (fineSinX[x] * fineCosY[y] + fineCosX[x] * fineSinY[y]);
        row[x] = ToByte(scene + sigma * random.Gaussian());
      }
    }
    // Chroma pairs at half resolution: 128 + 20 sin(0.01 x + 0.02 y) and
    // 128 + 20 cos(0.015 x - 0.01 y), in luma coordinates.
    const int pairs = w / 2;
    const auto uSinX = table(pairs, dx, 0.01, 0, 2), uCosX = table(pairs, dx, 0.01, kQuarter, 2);
    const auto uSinY = table(h / 2, dy, 0.02, 0, 2), uCosY = table(h / 2, dy, 0.02, kQuarter, 2);
    const auto vSinX = table(pairs, dx, 0.015, 0, 2), vCosX = table(pairs, dx, 0.015, kQuarter, 2);
    const auto vSinY = table(h / 2, dy, 0.01, 0, 2), vCosY = table(h / 2, dy, 0.01, kQuarter, 2);
    for (int y = 0; y < h / 2; ++y) {
      uint8_t* row = chroma.data() + static_cast<size_t>(y) * w;
      for (int x = 0; x < pairs; ++x) {
        const float u = 128.0f + 20.0f * (uSinX[x] * uCosY[y] + uCosX[x] * uSinY[y]);
        const float v = 128.0f + 20.0f * (vCosX[x] * vCosY[y] + vSinX[x] * vSinY[y]);
        row[2 * x] = ToByte(u + 0.5f * sigma * random.Gaussian());
        row[2 * x + 1] = ToByte(v + 0.5f * sigma * random.Gaussian());
      }
    }
    image = vek::host::DescribeLowLightFrame(w, h, luma.data(), w, chroma.data(), w);
  }
};

// Resident memory of this process, in bytes: "VmRSS" now, "VmHWM" the peak
// since the last ResetPeak.
size_t StatusBytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) {
      return static_cast<size_t>(std::stoull(line.substr(prefix.size()))) * 1024;
    }
  }
  return 0;
}

bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

struct Library {
  std::string name;
  std::unique_ptr<vek::host::LowLightShotCalls> calls;
  void* handle = nullptr;
  double firstPeak = 0, peak = 0, kept = 0, psnr = 0;
  std::vector<double> seconds;
  std::vector<double> cpuSeconds;
};

// Processor time of the whole process (every thread), which a machine
// busy with other work inflates far less than the wall-clock time.
double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double LumaPsnr(const Frame& result, const Frame& clean) {
  double squares = 0;
  for (size_t i = 0; i < clean.luma.size(); ++i) {
    const double difference = static_cast<double>(result.luma[i]) - clean.luma[i];
    squares += difference * difference;
  }
  const double mean = squares / static_cast<double>(clean.luma.size());
  return 10.0 * std::log10(255.0 * 255.0 / std::max(mean, 1e-12));
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Time and memory of FRL_LLS_Process for builds of the low-light library"};
  std::vector<std::string> specs;
  int width = 4000;
  int height = 3000;
  int frames = 8;
  int rounds = 5;
  app.add_option("--library", specs, "NAME=PATH of a library build, repeated")->required();
  app.add_option("--width", width, "frame width")->check(CLI::Range(16, 16384));
  app.add_option("--height", height, "frame height (even)")->check(CLI::Range(16, 16384));
  app.add_option("--frames", frames, "burst length")
      ->check(CLI::Range(1, static_cast<int>(kLowLightShotMaxFrames)));
  app.add_option("--rounds", rounds, "timed calls per library after the warm-up")
      ->check(CLI::Range(0, 100));
  CLI11_PARSE(app, argc, argv);
  height &= ~1;

  std::vector<Library> libraries;
  for (const std::string& spec : specs) {
    const size_t equals = spec.find('=');
    if (equals == std::string::npos) {
      std::fprintf(stderr, "--library wants NAME=PATH, got %s\n", spec.c_str());
      return 2;
    }
    Library library;
    library.name = spec.substr(0, equals);
    std::string error;
    // Local symbols, so that several builds of the same library coexist.
    library.calls = vek::host::OpenLowLightShotCalls(spec.substr(equals + 1), &error,
                                                     RTLD_NOW | RTLD_LOCAL);
    if (library.calls == nullptr) {
      std::fprintf(stderr, "%s: %s\n", library.name.c_str(), error.c_str());
      return 1;
    }
    libraries.push_back(std::move(library));
  }

  // The middle frame is the engine's reference and stays in place; the
  // others drift by a hand's sub-pixel amounts, up to 8 pixels.
  Random random{1};
  std::vector<std::unique_ptr<Frame>> burst;
  for (int frame = 0; frame <= frames; ++frame) {
    const bool still = frame == frames / 2 || frame == frames;
    const double dx = still ? 0.0 : static_cast<double>(random.Next() % 1601) / 100.0 - 8.0;
    const double dy = still ? 0.0 : static_cast<double>(random.Next() % 1601) / 100.0 - 8.0;
    burst.push_back(std::make_unique<Frame>(width, height, dx, dy, kNoiseSigma, random));
  }
  const Frame clean(width, height, 0.0, 0.0, 0.0f, random);
  LowLightShotInput input{};
  input.frameCount = frames;
  for (int frame = 0; frame < frames; ++frame) input.frames[frame] = &burst[frame]->image;
  __tag_FIMG_OFFSCREEN* output = &burst[frames]->image;
  LowLightShotParams params{30, 0, 50, 30, 40, 40};
  uint32_t extra = 0;
  const double pixels = static_cast<double>(width) * height;
  bool peakKnown = true;

  // Memory of each library in a process of its own (a fork, which shares
  // the burst), so that no library finds memory another one freed: the
  // resident size against the size before its handle exists, the peak
  // reset before each of two calls.
  for (Library& library : libraries) {
    int channel[2];
    if (pipe(channel) != 0) return 1;
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
      close(channel[0]);
      double figures[5] = {-1, -1, -1, -1, 0};  // first peak, peak, kept, PSNR, peak known
      const size_t before = StatusBytes("VmRSS");
      bool known = true;
      if (library.calls->init(&library.handle) == 0) {
        for (int call = 0; call < 2; ++call) {
          known = ResetPeak() && known;
          if (library.calls->process(library.handle, &input, output, &extra, &params, kIso, 0) !=
              0) {
            break;
          }
          figures[call] =
              (static_cast<double>(StatusBytes("VmHWM")) - static_cast<double>(before)) / pixels;
        }
        figures[2] =
            (static_cast<double>(StatusBytes("VmRSS")) - static_cast<double>(before)) / pixels;
        figures[3] = LumaPsnr(*burst[static_cast<size_t>(frames)], clean);
        figures[4] = known ? 1 : 0;
      }
      const bool written = write(channel[1], figures, sizeof(figures)) == sizeof(figures);
      _exit(written ? 0 : 1);
    }
    close(channel[1]);
    double figures[5] = {-1, -1, -1, -1, 0};
    const bool read = ::read(channel[0], figures, sizeof(figures)) == sizeof(figures);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!read || figures[1] < 0) {
      std::fprintf(stderr, "%s: FRL_LLS_Init or FRL_LLS_Process failed\n", library.name.c_str());
      return 1;
    }
    library.firstPeak = figures[0];
    library.peak = figures[1];
    library.kept = figures[2];
    library.psnr = figures[3];
    peakKnown = peakKnown && figures[4] != 0;
  }

  // The handles for the timed calls, with their warm-up calls, only once
  // every library's memory is measured: a fork after another library's
  // calls would inherit its malloc arenas and count what they hold.
  for (Library& library : libraries) {
    if (library.calls->init(&library.handle) != 0 ||
        library.calls->process(library.handle, &input, output, &extra, &params, kIso, 0) != 0) {
      std::fprintf(stderr, "%s: FRL_LLS_Init or FRL_LLS_Process failed\n", library.name.c_str());
      return 1;
    }
  }

  for (int round = 0; round < rounds; ++round) {
    // Each round starts with another library, so none always follows the
    // same one.
    for (size_t turn = 0; turn < libraries.size(); ++turn) {
      Library& library = libraries[(turn + static_cast<size_t>(round)) % libraries.size()];
      const auto start = std::chrono::steady_clock::now();
      const double cpuStart = CpuSeconds();
      library.calls->process(library.handle, &input, output, &extra, &params, kIso, 0);
      library.cpuSeconds.push_back(CpuSeconds() - cpuStart);
      library.seconds.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }

  double loads[3] = {0, 0, 0};
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf %lf %lf", &loads[0], &loads[1], &loads[2]) != 3) loads[0] = -1;
    std::fclose(file);
  }
  std::printf("%d x %d, %d frames, sub-pixel shifts, sigma %.0f; %d interleaved rounds after one "
              "warm-up call; load average %.2f %.2f %.2f\n\n",
              width, height, frames, static_cast<double>(kNoiseSigma), rounds, loads[0], loads[1],
              loads[2]);
  std::printf(
      "| library | median s | fastest s | median processor s | peak B/px, first call | "
      "peak B/px, next call | kept B/px | Y PSNR dB |\n|---|---|---|---|---|---|---|---|\n");
  for (Library& library : libraries) {
    const double median = library.seconds.empty() ? 0 : Median(library.seconds);
    const double fastest = library.seconds.empty()
                               ? 0
                               : *std::min_element(library.seconds.begin(), library.seconds.end());
    const double processor = library.cpuSeconds.empty() ? 0 : Median(library.cpuSeconds);
    std::printf("| %s | %.3f | %.3f | %.3f | %.2f | %.2f | %.2f | %.2f |\n", library.name.c_str(),
                median, fastest, processor, library.firstPeak, library.peak, library.kept,
                library.psnr);
    library.calls->uninit(&library.handle);
  }
  if (!peakKnown) std::printf("\n(the peak could not be reset: peaks are since the start)\n");
  return 0;
}

/*
 * Writes the first two planes of an image to a file whose name tells when it was taken and how it
 * is laid out. DumpImageData drives the steps: check the format, settle the time, build the name,
 * map it to a device path, then open and write. Nothing is reported to the caller, and a path or
 * file that cannot be had ends the dump silently.
 */
#include "nodes/mfnr/image_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "devicepath/device_path.h"
#include "nodes/common/node_log.h"

namespace vek::mfnr {
namespace {

constexpr uint32_t kFormatYuv420A = 3;
constexpr uint32_t kFormatYuv420B = 4;
// The device path, placed under the PC's device root.
constexpr size_t kOpenedPathBytes = 4096;
constexpr mode_t kDumpFileMode = 0777;

void WritePlane(int file, const VekImageList& image, uint32_t plane) {
  // Best effort by design: a short dump is still useful and must not
  // disturb the capture.
  const ssize_t written = write(file, image.planeAddress[0][plane], image.planeSize[plane]);
  (void)written;
}

}  // namespace

// The fraction is cut off, not rounded: 2 s and 1500 us give 2001.5, which becomes 2001.
uint64_t DumpTimestampMilliseconds(const timeval& now) {
  return static_cast<uint64_t>(static_cast<double>(now.tv_usec) / 1000.0 +
                               static_cast<double>(now.tv_sec) * 1000.0);
}

DumpPath DumpFilePath(uint64_t timestampMilliseconds, const char* name, uint64_t frameNumber,
                      uint32_t stride, uint32_t scanline, uint32_t index) {
  // Time 2001, name "in", frame 7, stride 640, scanline 480 and index 0 end in
  // "2001_in_7_640x480_0.nv12". A text too long for the buffer is cut but still terminated.
  DumpPath path = {};
  std::snprintf(path.text, sizeof(path.text), "/data/vendor/camera/%llu_%s_%ld_%dx%d_%d.nv12",
                static_cast<unsigned long long>(timestampMilliseconds), name,
                static_cast<long>(frameNumber), static_cast<int>(stride),
                static_cast<int>(scanline), static_cast<int>(index));
  return path;
}

void DumpImageData(const VekImageList& image, uint32_t index, const char* name,
                   uint64_t frameNumber, const timeval* now) {
  if (image.format != kFormatYuv420A && image.format != kFormatYuv420B) {
    VEK_LOG_VERBOSE("can't dump data since doesn't support this format(%d)", image.format);
    return;
  }
  timeval stamp = {};
  // A caller that passes one time to several dumps gets the same leading number in their names.
  if (now != nullptr) {
    stamp = *now;
  } else {
    gettimeofday(&stamp, nullptr);
  }
  const DumpPath path =
      DumpFilePath(DumpTimestampMilliseconds(stamp), name, frameNumber,
                   image.planes[0].planeStride, image.planes[0].planeScanline, index);
  char openedPath[kOpenedPathBytes];
  if (!DevicePathInto(path.text, openedPath, sizeof(openedPath))) {
    return;
  }
  // Truncated: a stale, longer dump of the same name must not keep its tail.
  const int file = open(openedPath, O_RDWR | O_CREAT | O_TRUNC, kDumpFileMode);
  if (file < 0) {
    return;
  }
  // The planes are written back to back with no header, so a reader needs the stride and scanline
  // from the file name.
  WritePlane(file, image, 0);
  WritePlane(file, image, 1);
  close(file);
}

}  // namespace vek::mfnr

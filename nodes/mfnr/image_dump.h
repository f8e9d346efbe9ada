// Frame dumps of the MFNR node: the pixels of one frame written to a file on
// the device, for looking at what goes into the low-light library and what
// comes out.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "hostinterface/image_list.h"

namespace vek::mfnr {

// The millisecond stamp of a dump name: microseconds / 1000.0 plus
// seconds x 1000, truncated toward zero.
uint64_t DumpTimestampMilliseconds(const timeval& now);

// The device path of a dump, cut to 255 characters like the fixed buffer it
// is formatted into. A dump allocates nothing: the library's allocator may
// answer null, which a growing string could not survive.
struct DumpPath {
  char text[256];
};
DumpPath DumpFilePath(uint64_t timestampMilliseconds, const char* name, uint64_t frameNumber,
                      uint32_t stride, uint32_t scanline, uint32_t index);

// Writes plane 0 and then plane 1 of the list's first image to
// "/data/vendor/camera/<ms>_<name>_<frameNumber>_<stride>x<scanline>_<index>.nv12"
// (under VEK_DEVICE_ROOT on the PC). Only formats 3 and 4 are dumped. A file
// that cannot be opened and short writes are skipped silently: a dump never
// affects the request. The stamp is taken from now, or from the clock when
// now is null.
void DumpImageData(const VekImageList& image, uint32_t index, const char* name,
                   uint64_t frameNumber, const timeval* now = nullptr);

}  // namespace vek::mfnr

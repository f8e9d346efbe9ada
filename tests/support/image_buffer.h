// The tests' names for the PC host's image lists.
#pragma once

#include "host/image_buffer.h"

namespace vektest {
using vekhost::ImageBuffer;
using vekhost::PlaneLayout;
}  // namespace vektest

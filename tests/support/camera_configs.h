// The tests' names for the PC host's camera configuration payload.
#pragma once

#include "host/camera_configs.h"

namespace vektest {
using vekhost::PhysicalCameraConfigs;
}  // namespace vektest

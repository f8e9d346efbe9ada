// The tests' names for the PC host's multi-camera payloads.
#pragma once

#include "host/multicamera_payloads.h"

namespace vektest {
using vekhost::InputBokeh;
using vekhost::InputMapping;
}  // namespace vektest

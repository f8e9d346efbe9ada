// The most linked physical cameras either node accepts.
#pragma once

#include <cstdint>

constexpr uint32_t MaxLinkedCameras = 4;

// The six calls of a build of the low-light library, found in a library
// opened for them, for programs that call the library themselves instead of
// through the MFNR node. Several builds can be open side by side.
#pragma once

#include <memory>
#include <string>

#include "host/shared_library.h"
#include "lowlight/include/ferol_low_light_shot.h"

namespace vek::host {

struct LowLightShotCalls {
  std::unique_ptr<SharedLibrary> library;  // keeps the functions below loaded
  decltype(&FRL_LLS_GetVersion) getVersion = nullptr;
  decltype(&FRL_LLS_Init) init = nullptr;
  decltype(&FRL_LLS_Uninit) uninit = nullptr;
  decltype(&FRL_LLS_Process) process = nullptr;
  decltype(&FRL_LLS_GetDefaultParam) getDefaultParam = nullptr;
  decltype(&FRL_LLS_SetDeviceID) setDeviceId = nullptr;
};

// Opens path (dlopen flags as for SharedLibrary::Open) and finds all six
// calls. Null with *error set when it does not open or a call is missing.
std::unique_ptr<LowLightShotCalls> OpenLowLightShotCalls(const std::string& path,
                                                         std::string* error, int flags = 0);

}  // namespace vek::host

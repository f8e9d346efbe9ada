/*
 * Opens the low-light library and looks up its six functions, returning either a record with all
 * of them set or null. Callers can therefore use the pointers without testing each one.
 */
#include "host/low_light_shot_calls.h"

namespace vek::host {

std::unique_ptr<LowLightShotCalls> OpenLowLightShotCalls(const std::string& path,
                                                         std::string* error, int flags) {
  auto calls = std::make_unique<LowLightShotCalls>();
  // The record keeps the library next to the pointers because they lead into its code and are of
  // no use once it is unloaded.
  calls->library = SharedLibrary::Open(path, error, flags);
  if (calls->library == nullptr) return nullptr;
  const SharedLibrary& library = *calls->library;
  // Taking the type from the field keeps each signature in one place, the record's declaration.
  calls->getVersion = library.FunctionNamed<decltype(calls->getVersion)>("FRL_LLS_GetVersion");
  calls->init = library.FunctionNamed<decltype(calls->init)>("FRL_LLS_Init");
  calls->uninit = library.FunctionNamed<decltype(calls->uninit)>("FRL_LLS_Uninit");
  calls->process = library.FunctionNamed<decltype(calls->process)>("FRL_LLS_Process");
  calls->getDefaultParam =
      library.FunctionNamed<decltype(calls->getDefaultParam)>("FRL_LLS_GetDefaultParam");
  calls->setDeviceId = library.FunctionNamed<decltype(calls->setDeviceId)>("FRL_LLS_SetDeviceID");
  // One test after all the lookups covers the six; the message does not say which is missing.
  if (calls->getVersion == nullptr || calls->init == nullptr || calls->uninit == nullptr ||
      calls->process == nullptr || calls->getDefaultParam == nullptr ||
      calls->setDeviceId == nullptr) {
    if (error != nullptr) *error = path + ": one of the six FRL_LLS_ functions is missing";
    return nullptr;
  }
  return calls;
}

}  // namespace vek::host

/*
 * Binds the low-light library at run time: the loader opens it by name, then looks up one symbol
 * after another and stops at the first one missing. The container in the header calls the loader
 * under its lock, at most once per name set. It publishes the table only on VeyStatusOk, so a
 * partly filled table never reaches a node.
 */
#include "nodes/mfnr/low_light_library.h"

#include <dlfcn.h>

#include "nodes/common/node_log.h"

namespace {

template <typename Function>
bool Resolve(void* library, const char* symbol, Function* member) {
  void* const address = dlsym(library, symbol);
  if (address == nullptr) {
    return false;
  }
  *member = reinterpret_cast<Function>(address);
  return true;
}

}  // namespace

VeyLibLoader::Vey_status_e veyFerolLowLightShotLoader(FerolLowLightShotFunctionTable* table,
                                                      const char* name) {
  VEK_LOG_VERBOSE("Ferol LowLightShot Capture loading %s", name);
  // Never closed: the table points into the library for the rest of the
  // process.
  void* const library = dlopen(name, RTLD_LAZY);
  if (library == nullptr) {
    // dlerror clears its message once read, so the pointer is kept; it can be null, which %s must
    // not receive.
    const char* const reason = dlerror();
    VEK_LOG_ERROR("Ferol LowLightShot Capture dlopen failure for %s: %s", name,
                  reason != nullptr ? reason : "");
    return VeyLibLoader::VeyStatusLoadFailed;
  }
  const bool complete = Resolve(library, "FRL_LLS_GetVersion", &table->GetVersion) &&
                        Resolve(library, "FRL_LLS_Init", &table->Init) &&
                        Resolve(library, "FRL_LLS_Uninit", &table->Uninit) &&
                        Resolve(library, "FRL_LLS_Process", &table->Process) &&
                        Resolve(library, "FRL_LLS_SetDeviceID", &table->SetDeviceID) &&
                        Resolve(library, "FRL_LLS_GetDefaultParam", &table->GetDefaultParam);
  return complete ? VeyLibLoader::VeyStatusOk : VeyLibLoader::VeyStatusLoadFailed;
}

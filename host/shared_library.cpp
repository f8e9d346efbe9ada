/*
 * Ties one dlopen handle to one object: Open acquires it and the destructor releases it, so an
 * address from Symbol must not be used after its object is gone.
 */
#include "host/shared_library.h"

#include <dlfcn.h>

namespace vek::host {

std::string BuiltLibraryDir() { return VEK_BUILD_LIB_DIR; }

std::string BuiltLibraryPath(const std::string& fileName) {
  return BuiltLibraryDir() + "/" + fileName;
}

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::string& path, std::string* error,
                                                   int flags) {
  // With RTLD_NOW an unresolved function fails here, not at its first call.
  void* handle = dlopen(path.c_str(), flags != 0 ? flags : RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error != nullptr) {
      const char* text = dlerror();
      *error = text != nullptr ? text : "dlopen failed";
    }
    return nullptr;
  }
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

SharedLibrary::~SharedLibrary() { dlclose(handle_); }

void* SharedLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace vek::host

/*
 * Loads the low-light library and describes which file was loaded and its version texts.
 * LoadLowLightLibrary tries the named folder alone, or else the loader's search and then the
 * folder beside the program, and passes the first handle it gets to Describe. Handles are not
 * closed, so the library stays in the process.
 */
#include "host/low_light_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "lowlight/include/ferol_low_light_shot.h"

namespace vek::host {
namespace {

std::string ProgramFolder() {
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return ".";
  const std::string program(path, static_cast<size_t>(length));
  const size_t slash = program.rfind('/');
  // Cuts off the program's name: "/opt/vek/bin/merge" gives "/opt/vek/bin".
  return slash == std::string::npos ? "." : program.substr(0, slash);
}

std::string Text(const char* text) { return text != nullptr ? text : ""; }

// Never closed: the node holds the same library for the life of the
// process.
void* Open(const std::string& name, std::string* reason) {
  // RTLD_NOW resolves function references at once, so a missing one fails here, where dlerror can
  // explain it, and not at a later call.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) *reason = Text(dlerror());
  return handle;
}

std::unique_ptr<LowLightLibrary> Describe(void* handle) {
  auto library = std::make_unique<LowLightLibrary>();
  using GetVersionFn = const LowLightShotVersion* (*)();
  const auto getVersion =
      reinterpret_cast<GetVersionFn>(dlsym(handle, "FRL_LLS_GetVersion"));
  Dl_info info{};
  // dladdr names the file that holds the function, which tells where the loader's search found the
  // library. If the function is missing, the record is still returned, with empty texts.
  if (getVersion != nullptr && dladdr(reinterpret_cast<void*>(getVersion), &info) != 0) {
    library->path = Text(info.dli_fname);
  }
  const LowLightShotVersion* version = getVersion != nullptr ? getVersion() : nullptr;
  if (version != nullptr) {
    library->firstText = Text(version->firstText);
    library->secondText = Text(version->secondText);
  }
  return library;
}

}  // namespace

std::string DefaultLowLightDir() {
  std::error_code ignored;
  // Resolves the ".." and does not need the folder to exist: a program in /opt/vek/bin gives
  // /opt/vek/lib/lowlight/real.
  return std::filesystem::weakly_canonical(ProgramFolder() + "/../lib/lowlight/real", ignored)
      .string();
}

std::unique_ptr<LowLightLibrary> LoadLowLightLibrary(const std::string& folder,
                                                     std::string* error) {
  std::string reason;
  // A named folder is the only place tried, so a mistake in it is reported and not hidden by
  // another copy.
  if (!folder.empty()) {
    void* handle = Open(folder + "/" + kLowLightLibraryFile, &reason);
    if (handle == nullptr) *error = reason;
    return handle != nullptr ? Describe(handle) : nullptr;
  }
  // A name without a slash makes dlopen use its search path.
  void* handle = Open(kLowLightLibraryFile, &reason);
  if (handle != nullptr) return Describe(handle);
  std::string besideProgram;
  handle = Open(DefaultLowLightDir() + "/" + kLowLightLibraryFile, &besideProgram);
  if (handle != nullptr) return Describe(handle);
  *error = reason + "; " + besideProgram;
  return nullptr;
}

}  // namespace vek::host

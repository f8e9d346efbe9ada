// Finds the low-light library for the MFNR node and loads it into the
// process before the node asks for it. The node opens it by file name, and
// the loader hands back an already loaded library of that name, so a host
// program merges with the library named here without LD_LIBRARY_PATH.
#pragma once

#include <memory>
#include <string>

namespace vek::host {

constexpr char kLowLightLibraryFile[] = "libferol_low_light_shot.so";

// lib/lowlight/real of the build this program belongs to: the folder
// ../lib/lowlight/real beside the running program's own folder.
std::string DefaultLowLightDir();

struct LowLightLibrary {
  std::string path;        // the file the loader opened
  std::string firstText;   // the library's two version texts
  std::string secondText;
};

// Loads the library from folder when it is not empty; otherwise through the
// loader's normal search (LD_LIBRARY_PATH, as on the phone), and failing
// that from DefaultLowLightDir(). It stays loaded until the process ends,
// as the node keeps it. Null with *error set (every place tried and why)
// when no library could be loaded.
std::unique_ptr<LowLightLibrary> LoadLowLightLibrary(const std::string& folder,
                                                     std::string* error);

}  // namespace vek::host

// A library opened with dlopen, as the hosts open the deliverables.
#pragma once

#include <memory>
#include <string>

namespace vek::host {

// Folder of the built shared libraries (build/lib).
std::string BuiltLibraryDir();
// Path of a built library by its file name, e.g. "com.ferol.node.mfnr.so".
std::string BuiltLibraryPath(const std::string& fileName);

class SharedLibrary {
 public:
  // Null with *error set when dlopen fails.
  static std::unique_ptr<SharedLibrary> Open(const std::string& path, std::string* error,
                                             int flags = 0);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  void* Symbol(const char* name) const;
  template <typename Function>
  Function FunctionNamed(const char* name) const {
    return reinterpret_cast<Function>(Symbol(name));
  }
  void* handle() const { return handle_; }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace vek::host

// Run-time binding to the low-light library: a process-wide container that
// loads a library by name at most once, lazily, and hands every node
// instance the same table of its functions.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "lowlight/include/ferol_low_light_shot.h"

struct FerolLowLightShotFunctionTable {
  decltype(&FRL_LLS_GetVersion) GetVersion;
  decltype(&FRL_LLS_Init) Init;
  decltype(&FRL_LLS_Uninit) Uninit;
  decltype(&FRL_LLS_Process) Process;
  decltype(&FRL_LLS_GetDefaultParam) GetDefaultParam;
  decltype(&FRL_LLS_SetDeviceID) SetDeviceID;
};

namespace VeyLibLoader {

enum Vey_status_e : int32_t {
  VeyStatusOk = 0,
  // Opening the library failed or one of its functions is missing.
  VeyStatusLoadFailed = 4,
};

enum class ContainerState { kUnnamed, kNamed, kLoaded, kFailed };

// Only static members: one binding per process and per instantiation. The
// opened library is never closed, so a published table stays valid until
// the process ends.
template <typename Table, Vey_status_e (*Loader)(Table* table, const char* name)>
class VeyLibContainerWithLibName {
 public:
  VeyLibContainerWithLibName() = delete;

  // A different name forgets the earlier load (without closing it); the
  // same name changes nothing.
  static void SetLibName(const char* name) {
    const char* const text = name != nullptr ? name : "";
    std::lock_guard<std::mutex> guard(lock);
    const char* const current = libName != nullptr ? libName.get() : "";
    if (std::strcmp(current, text) == 0) {
      return;
    }
    loadedTable.store(nullptr, std::memory_order_release);
    loadAttempted = false;
    libName.reset();
    const size_t length = std::strlen(text);
    if (length > 0) {
      // An allocation failure leaves the container unnamed: get() then
      // answers null as for any name that cannot be loaded.
      libName.reset(new (std::nothrow) char[length + 1]);
      if (libName != nullptr) {
        std::memcpy(libName.get(), text, length + 1);
      }
    }
    named.store(libName != nullptr, std::memory_order_release);
  }

  // The filled table, or null when no name is set or the library cannot be
  // loaded. After a load the answer costs one acquire load and no lock.
  static const Table* get() {
    if (Table* table = loadedTable.load(std::memory_order_acquire)) {
      return table;
    }
    // The name itself is only read under the lock; this flag mirrors
    // whether it is empty.
    if (!named.load(std::memory_order_acquire)) {
      return nullptr;
    }
    std::lock_guard<std::mutex> guard(lock);
    if (Table* table = loadedTable.load(std::memory_order_relaxed)) {
      return table;
    }
    if (loadAttempted || libName == nullptr) {
      return nullptr;
    }
    const Vey_status_e status = Loader(&functionTable, libName.get());
    loadAttempted = true;
    // The table is complete before its address is published.
    Table* const published = status == VeyStatusOk ? &functionTable : nullptr;
    loadedTable.store(published, std::memory_order_release);
    return published;
  }

  static ContainerState State() {
    std::lock_guard<std::mutex> guard(lock);
    if (libName == nullptr) return ContainerState::kUnnamed;
    if (!loadAttempted) return ContainerState::kNamed;
    return loadedTable.load(std::memory_order_relaxed) != nullptr ? ContainerState::kLoaded
                                                                  : ContainerState::kFailed;
  }

 private:
  static inline std::mutex lock;
  static inline std::unique_ptr<char[]> libName;
  static inline std::atomic<bool> named{false};
  static inline std::atomic<Table*> loadedTable{nullptr};
  static inline bool loadAttempted = false;
  static inline Table functionTable{};
};

}  // namespace VeyLibLoader

// Opens name (lazy binding) and fills table with the six functions, each as
// soon as it is found. Leaves the library open whatever the outcome.
VeyLibLoader::Vey_status_e veyFerolLowLightShotLoader(FerolLowLightShotFunctionTable* table,
                                                      const char* name);

using FerolLowLightShotLibrary =
    VeyLibLoader::VeyLibContainerWithLibName<FerolLowLightShotFunctionTable,
                                             &veyFerolLowLightShotLoader>;

constexpr char kFerolLowLightShotLibName[] = "libferol_low_light_shot.so";

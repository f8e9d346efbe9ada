// The process-wide low-light library container and its loader. Each case
// runs in its own process, so every case starts with a fresh container.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "nodes/mfnr/low_light_library.h"

namespace {

using VeyLibLoader::ContainerState;
using VeyLibLoader::Vey_status_e;

// A loader that loads nothing: it records its calls and fills the table
// slowly, one member after the other, to widen any window for a race.
std::atomic<int> g_loads{0};
// A plain string, unlike the atomic counter: it relies on the container not running the loader in
// two threads at once.
std::string g_lastName;
bool g_loaderSucceeds = true;

// Makes a non-null function pointer out of a number. The tests only compare such pointers with
// null and must never call them.
template <typename Function>
Function Fake(uintptr_t value) {
  return reinterpret_cast<Function>(value);
}

Vey_status_e FakeLoader(FerolLowLightShotFunctionTable* table, const char* name) {
  g_loads++;
  g_lastName = name;
  // Counted as a load but leaves the table untouched, so a failed attempt still shows up in
  // g_loads.
  if (!g_loaderSucceeds) return VeyLibLoader::VeyStatusLoadFailed;
  // Five pauses of 5 ms keep the table half filled for at least 25 ms, long enough for an
  // unsynchronised reader to see missing members.
  const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
  table->GetVersion = Fake<decltype(table->GetVersion)>(0x1000);
  pause();
  table->Init = Fake<decltype(table->Init)>(0x2000);
  pause();
  table->Uninit = Fake<decltype(table->Uninit)>(0x3000);
  pause();
  table->Process = Fake<decltype(table->Process)>(0x4000);
  pause();
  table->GetDefaultParam = Fake<decltype(table->GetDefaultParam)>(0x5000);
  pause();
  table->SetDeviceID = Fake<decltype(table->SetDeviceID)>(0x6000);
  return VeyLibLoader::VeyStatusOk;
}

using Container = VeyLibLoader::VeyLibContainerWithLibName<FerolLowLightShotFunctionTable,
                                                           &FakeLoader>;

// True only if all six members are set. A thread that received the table too early would find one
// of the later ones null.
bool Complete(const FerolLowLightShotFunctionTable* table) {
  return table->GetVersion != nullptr && table->Init != nullptr && table->Uninit != nullptr &&
         table->Process != nullptr && table->GetDefaultParam != nullptr &&
         table->SetDeviceID != nullptr;
}

TEST(LowLightContainer, WithoutANameThereIsNothingToLoad) {
  EXPECT_EQ(Container::get(), nullptr);
  EXPECT_EQ(Container::State(), ContainerState::kUnnamed);
  EXPECT_EQ(g_loads, 0);
}

TEST(LowLightContainer, NamedThenLoadedOnceOnFirstGet) {
  Container::SetLibName("liba.so");
  EXPECT_EQ(Container::State(), ContainerState::kNamed);
  // Setting a name loads nothing; the loader runs on the first get().
  EXPECT_EQ(g_loads, 0);
  const FerolLowLightShotFunctionTable* table = Container::get();
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(Complete(table));
  EXPECT_EQ(g_lastName, "liba.so");
  EXPECT_EQ(Container::State(), ContainerState::kLoaded);
  EXPECT_EQ(Container::get(), table);
  EXPECT_EQ(g_loads, 1);
}

TEST(LowLightContainer, FailedLoadIsNotRetriedForTheSameName) {
  g_loaderSucceeds = false;
  Container::SetLibName("libmissing.so");
  EXPECT_EQ(Container::get(), nullptr);
  EXPECT_EQ(Container::State(), ContainerState::kFailed);
  // The loader would succeed from here on, so the null results below show that the container
  // remembers the failure. Setting the same name again does not reset it either, and the count
  // stays at 1.
  g_loaderSucceeds = true;
  EXPECT_EQ(Container::get(), nullptr);
  Container::SetLibName("libmissing.so");
  EXPECT_EQ(Container::get(), nullptr);
  EXPECT_EQ(g_loads, 1);
}

TEST(LowLightContainer, OnlyANewNameLoadsAgain) {
  Container::SetLibName("liba.so");
  ASSERT_NE(Container::get(), nullptr);
  // Repeating the current name keeps the loaded table, so the state does not fall back to kNamed.
  Container::SetLibName("liba.so");
  EXPECT_EQ(Container::State(), ContainerState::kLoaded);
  EXPECT_NE(Container::get(), nullptr);
  EXPECT_EQ(g_loads, 1);

  Container::SetLibName("libb.so");
  EXPECT_EQ(Container::State(), ContainerState::kNamed);
  EXPECT_NE(Container::get(), nullptr);
  EXPECT_EQ(g_loads, 2);
  EXPECT_EQ(g_lastName, "libb.so");

  // A failed name can be left for another one as well.
  g_loaderSucceeds = false;
  Container::SetLibName("libc.so");
  EXPECT_EQ(Container::get(), nullptr);
  g_loaderSucceeds = true;
  // Only the current name is remembered. Returning to liba.so loads it again although it was
  // loaded at the start: liba, libb, the failed libc and liba make four loads.
  Container::SetLibName("liba.so");
  EXPECT_NE(Container::get(), nullptr);
  EXPECT_EQ(g_loads, 4);
}

TEST(LowLightContainer, ManyThreadsOnTheFirstGetSeeOneLoadAndACompleteTable) {
  Container::SetLibName("liba.so");
  constexpr int kThreads = 16;
  // Holds the threads back until all are started, so that their first calls to get() fall as close
  // together as possible.
  std::atomic<bool> go{false};
  std::vector<const FerolLowLightShotFunctionTable*> seen(kThreads, nullptr);
  // Not a vector of bool: that packs several elements into one word, and threads writing
  // neighbouring elements would race. Here each thread writes only its own element, so no lock is
  // needed.
  std::vector<int> complete(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = Container::get();
      // Checked inside the thread, right after get() returns. After the joins the table would be
      // complete even if some thread had received it half filled.
      complete[i] = seen[i] != nullptr && Complete(seen[i]);
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(g_loads, 1);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i], seen[0]) << i;
    EXPECT_TRUE(complete[i]) << i;
  }
  EXPECT_NE(seen[0], nullptr);
}

// The real loader, on the built replacement and its variants.
const std::string kLowLightDir = VEK_LOW_LIGHT_DIR;

TEST(FerolLowLightShotLoader, FillsAllSixFunctionsOfACompleteLibrary) {
  FerolLowLightShotFunctionTable table{};
  vek::test::LogCapture log;
  const std::string path = kLowLightDir + "/real/libferol_low_light_shot.so";
  EXPECT_EQ(veyFerolLowLightShotLoader(&table, path.c_str()), VeyLibLoader::VeyStatusOk);
  EXPECT_TRUE(Complete(&table));
  // The loading line is written once, and the empty Android list below shows that it does not go
  // to the Android log.
  EXPECT_EQ(log.Count("Ferol LowLightShot Capture loading " + path), 1u) << log.Dump();
  EXPECT_TRUE(log.AndroidLines().empty()) << log.Dump();
}

TEST(FerolLowLightShotLoader, MissingLastFunctionFailsAfterFillingTheOthers) {
  FerolLowLightShotFunctionTable table{};
  vek::test::LogCapture log;
  const std::string path = kLowLightDir + "/without_default_param/libferol_low_light_shot.so";
  // GetDefaultParam is looked up last, so the five others are already set when the load fails. A
  // caller has to go by the status, not by whether a member is non-null.
  EXPECT_EQ(veyFerolLowLightShotLoader(&table, path.c_str()), VeyLibLoader::VeyStatusLoadFailed);
  EXPECT_NE(table.GetVersion, nullptr);
  EXPECT_NE(table.Init, nullptr);
  EXPECT_NE(table.Uninit, nullptr);
  EXPECT_NE(table.Process, nullptr);
  EXPECT_NE(table.SetDeviceID, nullptr);
  EXPECT_EQ(table.GetDefaultParam, nullptr);
  EXPECT_TRUE(log.AndroidLines().empty()) << log.Dump();
}

TEST(FerolLowLightShotLoader, MissingLibraryLogsOnceThroughTheContainer) {
  vek::test::LogCapture log;
  FerolLowLightShotLibrary::SetLibName("/nonexistent/libferol_low_light_shot.so");
  // Runs the real loader behind the real container. The expected text stops at the colon because
  // the reason after it comes from the dynamic linker and differs between systems.
  EXPECT_EQ(FerolLowLightShotLibrary::get(), nullptr);
  EXPECT_EQ(log.CountAndroid(6, "VEKMFNR",
                             "Ferol LowLightShot Capture dlopen failure for "
                             "/nonexistent/libferol_low_light_shot.so: "),
            1u)
      << log.Dump();
  // After the clear a second get() must stay silent: the container answers from its failed state
  // without trying to open the library again.
  log.Clear();
  EXPECT_EQ(FerolLowLightShotLibrary::get(), nullptr);
  EXPECT_TRUE(log.Lines().empty()) << log.Dump();
  EXPECT_EQ(FerolLowLightShotLibrary::State(), ContainerState::kFailed);
}

}  // namespace

// Runs a function over ranges of rows on a few threads.
#pragma once

namespace lowlight {

// The most workers ParallelRows runs at once.
constexpr int kMaxThreads = 64;

// A borrowed callable work(begin, end, worker). Unlike std::function it
// never allocates, so a stage whose memory is reserved has nothing left
// that can fail.
class RowWork {
 public:
  // Implicit, as std::function is: callers pass a lambda.
  template <typename Work>
  RowWork(const Work& work)
      : work_(&work), call_([](const void* object, int begin, int end, int worker) {
          (*static_cast<const Work*>(object))(begin, end, worker);
        }) {}
  void operator()(int begin, int end, int worker) const { call_(work_, begin, end, worker); }

 private:
  const void* work_;
  void (*call_)(const void* object, int begin, int end, int worker);
};

// Splits [0, count) into chunks of `grain` rows and hands them to `threads`
// workers (the calling thread is one of them; at most kMaxThreads).
// `work(begin, end, worker)` must only touch what its rows own; `worker` is
// in [0, threads) and lets a caller give each worker its own scratch
// memory. Allocates nothing but the threads' own state; a thread that
// cannot be started only means fewer workers. `work` must not throw.
void ParallelRows(int count, int grain, int threads, RowWork work);

}  // namespace lowlight

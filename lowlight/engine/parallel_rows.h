// Runs a function over ranges of rows on a few threads.
#pragma once

#include <functional>

namespace lowlight {

// Splits [0, count) into chunks of `grain` rows and hands them to `threads`
// workers (the calling thread is one of them). `work(begin, end, worker)`
// must only touch what its rows own; `worker` is in [0, threads) and lets a
// caller give each worker its own scratch memory.
void ParallelRows(int count, int grain, int threads,
                  const std::function<void(int begin, int end, int worker)>& work);

}  // namespace lowlight

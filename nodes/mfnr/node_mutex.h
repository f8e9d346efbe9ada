// NodeMutex: the record behind a node's algorithm lock. Buffer negotiation
// creates it; the node owns it until its destructor.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>

constexpr size_t kNodeMutexNameLength = 128;

struct NodeMutex {
  pthread_mutex_t mutex;
  uint32_t initialized;  // 1 once mutex was initialised
  char name[kNodeMutexNameLength];  // NUL-terminated
};

// Destroys the pthread mutex if it was initialised, then frees the record.
struct NodeMutexDeleter {
  void operator()(NodeMutex* record) const noexcept;
};

using NodeMutexPtr = std::unique_ptr<NodeMutex, NodeMutexDeleter>;

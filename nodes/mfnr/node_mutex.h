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

// A zero-filled record holding an initialised recursive mutex and a copy of
// name (cut to 127 characters); null when the allocation or any pthread
// set-up step fails, with nothing left behind.
NodeMutexPtr CreateRecursiveNodeMutex(const char* name);

// Holds an initialised NodeMutex locked for one scope.
class NodeMutexLock {
 public:
  explicit NodeMutexLock(NodeMutex& record) : record_(record) {
    locked_ = pthread_mutex_lock(&record_.mutex) == 0;
  }
  ~NodeMutexLock() {
    if (locked_) {
      pthread_mutex_unlock(&record_.mutex);
    }
  }
  NodeMutexLock(const NodeMutexLock&) = delete;
  NodeMutexLock& operator=(const NodeMutexLock&) = delete;
  bool locked() const { return locked_; }

 private:
  NodeMutex& record_;
  bool locked_ = false;
};
